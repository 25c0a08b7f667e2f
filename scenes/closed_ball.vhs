# A closed ball (radius 8, 32 segments, centre 0 15 10) built round an
# emitter at its centre (Radius 4, Emission Rate 12, LOD 6) that fills it
# for 30 frames, far past its room (some 230 particles where about 12 fit
# at rest density: the collision gap leaves a core of radius 3.6), at
# adherence 0, then 0.65. Nothing adds energy to liquid at rest in a
# container: from frame 35 every frame's mean speed stays below 10 host
# units/s (measured 3-4.5, slowly falling). At adherence 0 it climbed from
# 15-90 while the emitter ran to 300-370 by frame 35 and stayed there: the
# pairs of each frame's first sub-step went stale while liquid pressed to
# many times its rest density moved, and each frame's new ones kicked it.
# With fresh pairs it still shook at 5-8 while the push on liquid pressed
# into the crease of two of the ball's faces switched between them.
# Every frame: nothing outside the ball.
range 0 59
create Vorel
delete floorVorel
create Sphere ball
set ball radius 8
set ball segs 32
move ball 0 15 10
attrib ball "Vorel CA"
set ball collide on
set ball partKiller off
set ball adherence 0
move VorelParticle 0 15 10
rotate VorelParticle x 145
set VorelParticle Radius 4
set VorelParticle "Emission Rate" 12
set VorelParticle "Source LOD" 6
set VorelParticle stopFrame 30
action GO!
framecheck ${TMPDIR}/Vorel/aux001 0 59 inside=-8,7,2,8,23,18 parked<=0
framecheck ${TMPDIR}/Vorel/aux001 35 59 meanspeed<=10
echo adherence 0 done
reset
range 0 59
create Vorel
delete floorVorel
create Sphere ball
set ball radius 8
set ball segs 32
move ball 0 15 10
attrib ball "Vorel CA"
set ball collide on
set ball partKiller off
set ball adherence 0.65
move VorelParticle 0 15 10
rotate VorelParticle x 145
set VorelParticle Radius 4
set VorelParticle "Emission Rate" 12
set VorelParticle "Source LOD" 6
set VorelParticle stopFrame 30
action GO!
framecheck ${TMPDIR}/Vorel/aux002 0 59 inside=-8,7,2,8,23,18 parked<=0
framecheck ${TMPDIR}/Vorel/aux002 35 59 meanspeed<=10
echo adherence 0.65 done
