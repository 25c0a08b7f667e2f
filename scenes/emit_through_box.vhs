# A running emitter (a disc pointing down, Emission Rate 6: 120 host units/s)
# and a closed box keyed straight through it at 120 units/s (x from -60 at
# frame 5 to 60 at frame 35), over a ground slab. While the box holds the
# emitter it emits nothing (what it emitted there rode inside the box to the
# end of the shot, 34-39 particles); while the box covers part of the disc,
# that part emits nothing. Every frame, from the files: no particle inside
# the box, none parked, none faster than the emission speed (with its
# variation, 126) plus a free fall over the emitter's 30 units,
# sqrt(126^2 + 2 x 402 x 30) = 197, plus the 120 of the box (or of the
# emitter, whose motion its particles take): 320
# (measured: 198-236 in three runs of each shot). The splash runs out at
# over 100 units/s: the ground and the clip box reach 200 units out.
range 0 45
create Vorel
delete floorVorel
set Vorelclip width 400
set Vorelclip length 400
create box ground
set ground width 400
set ground length 400
set ground height 2
move ground 0 0 -2
attrib ground "Vorel CA"
set ground collide on
set ground partKiller off
move VorelParticle 0 0 30
rotate VorelParticle x 143.13
set VorelParticle Radius 5
set VorelParticle "Emission Rate" 6
create box box
set box width 20
set box length 20
set box height 20
move box -60 0 20
keymove box 5 -60 0 20
keymove box 35 60 0 20
attrib box "Vorel CA"
set box collide on
set box partKiller off
action GO!
framecheck ${TMPDIR}/Vorel/aux001 0 45 outside=box speed<=320 parked<=0 count>=150
echo box through emitter done

# A disc wider than the box (Radius 15 against its 20 x 20 side) at LOD 8:
# the box covers part of it all the way through.
reset
range 0 45
create Vorel
delete floorVorel
set Vorelclip width 400
set Vorelclip length 400
create box ground
set ground width 400
set ground length 400
set ground height 2
move ground 0 0 -2
attrib ground "Vorel CA"
set ground collide on
set ground partKiller off
move VorelParticle 0 0 30
rotate VorelParticle x 143.13
set VorelParticle Radius 15
set VorelParticle "Source LOD" 8
set VorelParticle "Emission Rate" 6
create box box
set box width 20
set box length 20
set box height 20
move box -60 0 20
keymove box 5 -60 0 20
keymove box 35 60 0 20
attrib box "Vorel CA"
set box collide on
set box partKiller off
action GO!
framecheck ${TMPDIR}/Vorel/aux002 0 45 outside=box speed<=320 parked<=0 count>=1000
echo wide disc done

# The emitter keyed through the box standing still, at the same speed. Its
# particles leave with its motion as well (the bound above holds it); its
# sub-steps took it back and forth, and it threw them at 870-1,910 units/s.
reset
range 0 45
create Vorel
delete floorVorel
set Vorelclip width 400
set Vorelclip length 400
create box ground
set ground width 400
set ground length 400
set ground height 2
move ground 0 0 -2
attrib ground "Vorel CA"
set ground collide on
set ground partKiller off
move VorelParticle -60 0 30
keymove VorelParticle 5 -60 0 30
keymove VorelParticle 35 60 0 30
rotate VorelParticle x 143.13
set VorelParticle Radius 5
set VorelParticle "Emission Rate" 6
create box box
set box width 20
set box length 20
set box height 20
move box 0 0 20
attrib box "Vorel CA"
set box collide on
set box partKiller off
action GO!
framecheck ${TMPDIR}/Vorel/aux003 0 45 outside=box speed<=320 parked<=0 count>=150
echo emitter through box done
