# A running emitter (a disc pointing down, Emission Rate 6: 120 host units/s)
# and a closed box keyed straight through it at 120 units/s (x from -60 at
# frame 5 to 60 at frame 35), over a ground slab. While the box holds the
# emitter it emits nothing (what it emitted there rode inside the box to the
# end of the shot, 34-39 particles); while the box covers part of the disc,
# that part emits nothing. Every frame, from the files: no particle inside
# the box, none parked, none faster than 400. The emission speed (with its
# variation, 126) and a free fall over the emitter's 30 units give
# sqrt(126^2 + 2 x 402 x 30) = 197, and the box (or the emitter, whose
# motion its particles take) adds its 120: 320, which held (198-236) until
# the box's faces drew the stream in with the attribute's adherence (0.65),
# as a pull toward the face: measured since, 213-316 in the first two shots
# and 291-324 in the third over 14 runs; with a quarter again, 400. The
# splash runs out at over 100 units/s: the ground and the clip box reach 200
# units out.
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
framecheck ${TMPDIR}/Vorel/aux001 0 45 outside=box speed<=400 parked<=0 count>=150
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
framecheck ${TMPDIR}/Vorel/aux002 0 45 outside=box speed<=400 parked<=0 count>=1000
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
framecheck ${TMPDIR}/Vorel/aux003 0 45 outside=box speed<=400 parked<=0 count>=150
echo emitter through box done
