# A jet (Radius 4, Emission Rate 8: 160 host units/s, LOD 6) from 22 units
# below a plate (80 x 80, 2 thick, its underside at 30) up against it for
# 20 frames, with adherence 1, then with adherence 0. Adherence holds the
# liquid under the plate: 10 frames after the jet stops (frame 30) at least
# 20% of the live particles still hang within 8 below it (measured 36%; the
# rest fell off as the jet splashed), where at 0 none do (the last of it
# fell by frame 28). With the adherence that only held a particle against
# leaving, the liquid fell off the moment the jet stopped at 1 as at 0.
# Every frame: nothing inside the plate.
range 0 34
create Vorel
delete floorVorel
create box plate
set plate width 80
set plate length 80
set plate height 2
move plate 0 15 30
attrib plate "Vorel CA"
set plate collide on
set plate partKiller off
set plate adherence 1
move VorelParticle 0 15 8
set VorelParticle Radius 4
set VorelParticle "Emission Rate" 8
set VorelParticle "Source LOD" 6
set VorelParticle stopFrame 20
action GO!
framecheck ${TMPDIR}/Vorel/aux001 0 34 outside=plate
framecheck ${TMPDIR}/Vorel/aux001 30 30 share=-40,-25,22,40,55,30 share>=20
echo adherence 1 done
reset
range 0 34
create Vorel
delete floorVorel
create box plate
set plate width 80
set plate length 80
set plate height 2
move plate 0 15 30
attrib plate "Vorel CA"
set plate collide on
set plate partKiller off
set plate adherence 0
move VorelParticle 0 15 8
set VorelParticle Radius 4
set VorelParticle "Emission Rate" 8
set VorelParticle "Source LOD" 6
set VorelParticle stopFrame 20
action GO!
framecheck ${TMPDIR}/Vorel/aux002 0 34 outside=plate
framecheck ${TMPDIR}/Vorel/aux002 30 30 share=-40,-25,22,40,55,30 share<=1
echo adherence 0 done
