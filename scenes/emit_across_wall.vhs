# An emitter disc (Radius 6, Emission Rate 6: 120 host units/s, pointing
# down) across the +x wall of a closed box tank (70 x 70 x 60, x from -35 to
# 35) emits on its own side of the wall only: the part beyond the wall
# threw its particles across the tank at 560-610 units/s. Shots: centred 3
# units inside the wall; 1 unit inside at LOD 8; centred on the wall, its
# jet along it (it emits into the tank, its container); centred on the
# wall and turned 40 degrees about its y axis, its jet leaning into the
# tank. Every frame, from the files: all inside the tank, none parked, none
# faster than the emission speed (with its variation, 126) plus a free fall
# over the emitter's 40 units, sqrt(126^2 + 2 x 402 x 40) = 218, with a
# little margin for the splash: 250 (measured: 202-212 in each shot, 203
# with the disc wholly inside). Counts: at least half of what the shots
# held (199-201, 277-298, 60-64, 238-241; what would be born along the wall
# within its gap is not emitted).
range 0 40
create Vorel
delete floorVorel
create box tank
set tank width 70
set tank length 70
set tank height 60
move tank 0 15 0
attrib tank "Vorel CA"
set tank collide on
set tank partKiller off
move VorelParticle 32 15 40
rotate VorelParticle x 143.13
set VorelParticle Radius 6
set VorelParticle "Emission Rate" 6
action GO!
framecheck ${TMPDIR}/Vorel/aux001 0 40 inside=-35,-20,0,35,50,60 speed<=250 parked<=0 count>=100
echo 3 inside done

reset
range 0 40
create Vorel
delete floorVorel
create box tank
set tank width 70
set tank length 70
set tank height 60
move tank 0 15 0
attrib tank "Vorel CA"
set tank collide on
set tank partKiller off
move VorelParticle 34 15 40
rotate VorelParticle x 143.13
set VorelParticle Radius 6
set VorelParticle "Emission Rate" 6
set VorelParticle "Source LOD" 8
action GO!
framecheck ${TMPDIR}/Vorel/aux002 0 40 inside=-35,-20,0,35,50,60 speed<=250 parked<=0 count>=150
echo 1 inside at LOD 8 done

reset
range 0 40
create Vorel
delete floorVorel
create box tank
set tank width 70
set tank length 70
set tank height 60
move tank 0 15 0
attrib tank "Vorel CA"
set tank collide on
set tank partKiller off
move VorelParticle 35 15 40
rotate VorelParticle x 143.13
set VorelParticle Radius 6
set VorelParticle "Emission Rate" 6
action GO!
framecheck ${TMPDIR}/Vorel/aux003 0 40 inside=-35,-20,0,35,50,60 speed<=250 parked<=0 count>=30
echo on the wall done

reset
range 0 40
create Vorel
delete floorVorel
create box tank
set tank width 70
set tank length 70
set tank height 60
move tank 0 15 0
attrib tank "Vorel CA"
set tank collide on
set tank partKiller off
move VorelParticle 35 15 40
rotate VorelParticle x 143.13
rotate VorelParticle y 40
set VorelParticle Radius 6
set VorelParticle "Emission Rate" 6
action GO!
framecheck ${TMPDIR}/Vorel/aux004 0 40 inside=-35,-20,0,35,50,60 speed<=250 parked<=0 count>=100
echo on the wall, tilted done
