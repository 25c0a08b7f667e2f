# A gentle pour (Radius 5, Emission Rate 2, LOD 6) from 8 units above the
# top of a 32-segment ball of radius 20 (centre 0 15 0), for 80 frames, at
# adherence 0, 0.33, 0.65 and 1 (friction, bounce and gap the attribute's).
# Adherence pulls the liquid onto the ball: from 0.33 on it wraps round
# and collects under it, the more the stronger the pull. At the last
# frame, the share of the live particles in the ball's lower third (z
# -26..-6.67, within 22 of its axis on x and y): at 0 none collects there
# (the liquid leaves at the equator; what falls past it on the last frame
# counts: measured 0-1.75%, at most 5%); at least 40%, 45% and 55% at
# 0.33, 0.65 and 1 (measured 56-64%, 58-65% and 61-69% in 7 runs; before
# friction took its share by the time a sub-step lasts, 46-57%, 43-51% and
# 40-47%: the stronger pull's shorter sub-steps slowed the liquid harder).
# With the adherence that only held a particle against leaving, not one
# particle reached the lower third at any adherence.
# Every frame: no particle above the emitter's height (28) plus one spacing
# (3.33) and the emission speed's rise (40^2 / (2 x 402) = 2): 31.4 (the
# pull gives back what it gives, and lifts nothing), and none inside the
# ball (nearer than 19 to its centre; its faces lie 19.9 from it).
range 0 79
create Vorel
delete floorVorel
create Sphere ball
set ball radius 20
set ball segs 32
move ball 0 15 0
attrib ball "Vorel CA"
set ball collide on
set ball partKiller off
set ball adherence 0
move VorelParticle 0 15 28
rotate VorelParticle x 145
set VorelParticle Radius 5
set VorelParticle "Emission Rate" 2
set VorelParticle "Source LOD" 6
set VorelParticle stopFrame 80
action GO!
framecheck ${TMPDIR}/Vorel/aux001 0 79 inside=-500,-500,-500,500,500,31.4 away=0,15,0,19 share=-22,-7,-26,22,37,-6.67 share<=5 count>=50
echo adherence 0 done
reset
range 0 79
create Vorel
delete floorVorel
create Sphere ball
set ball radius 20
set ball segs 32
move ball 0 15 0
attrib ball "Vorel CA"
set ball collide on
set ball partKiller off
set ball adherence 0.33
move VorelParticle 0 15 28
rotate VorelParticle x 145
set VorelParticle Radius 5
set VorelParticle "Emission Rate" 2
set VorelParticle "Source LOD" 6
set VorelParticle stopFrame 80
action GO!
framecheck ${TMPDIR}/Vorel/aux002 0 79 inside=-500,-500,-500,500,500,31.4 away=0,15,0,19 share=-22,-7,-26,22,37,-6.67 share>=40 count>=50
echo adherence 0.33 done
reset
range 0 79
create Vorel
delete floorVorel
create Sphere ball
set ball radius 20
set ball segs 32
move ball 0 15 0
attrib ball "Vorel CA"
set ball collide on
set ball partKiller off
set ball adherence 0.65
move VorelParticle 0 15 28
rotate VorelParticle x 145
set VorelParticle Radius 5
set VorelParticle "Emission Rate" 2
set VorelParticle "Source LOD" 6
set VorelParticle stopFrame 80
action GO!
framecheck ${TMPDIR}/Vorel/aux003 0 79 inside=-500,-500,-500,500,500,31.4 away=0,15,0,19 share=-22,-7,-26,22,37,-6.67 share>=45 count>=50
echo adherence 0.65 done
reset
range 0 79
create Vorel
delete floorVorel
create Sphere ball
set ball radius 20
set ball segs 32
move ball 0 15 0
attrib ball "Vorel CA"
set ball collide on
set ball partKiller off
set ball adherence 1
move VorelParticle 0 15 28
rotate VorelParticle x 145
set VorelParticle Radius 5
set VorelParticle "Emission Rate" 2
set VorelParticle "Source LOD" 6
set VorelParticle stopFrame 80
action GO!
framecheck ${TMPDIR}/Vorel/aux004 0 79 inside=-500,-500,-500,500,500,31.4 away=0,15,0,19 share=-22,-7,-26,22,37,-6.67 share>=55 count>=50
echo adherence 1 done
