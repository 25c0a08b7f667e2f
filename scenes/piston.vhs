# A keyed piston pushes a pool along a closed box tank. The tank (40 x 60 x
# 40) is filled for half a second from above (Radius 9, Emission Rate 9);
# the piston, a block 36 wide, 6 thick and 24 high across the tank, stands
# still until frame 30, then its keys move it 30 units along -y by frame 40:
# 30 units in a third of a second, 90 host units/s. While it moves the
# liquid moves at about its speed: no particle moves further from one
# frame to the next than two and a half times that, 225 host units/s.
# On every frame no particle lies inside the piston, nor outside the tank.
# The tank's walls and the piston keep the attribute's adherence (0.65),
# which pulls the liquid within twice the collision reach onto them: the
# liquid the piston drives into the floor and the far wall runs up the
# wall a little faster than the piston pushes it (measured 154-201 host
# units/s in 10 runs; twice the piston's speed, 180, held while adherence
# only held a particle against leaving a face).
range 0 45
create Vorel
delete floorVorel
create box tank
set tank width 40
set tank length 60
set tank height 40
move tank 0 15 0
# attrib attaches the bare attribute with its own defaults (gap 4, bounce 4, friction 4, adherence 0.65, no wet map), on which this scene's bounds rest; addobject would give the engine's.
attrib tank "Vorel CA"
set tank collide on
set tank partKiller off
move VorelParticle 0 20 30
rotate VorelParticle x 145
set VorelParticle Radius 9
set VorelParticle "Emission Rate" 9
set VorelParticle stopFrame 15
create box piston
set piston width 36
set piston length 6
set piston height 24
move piston 0 38 1
keymove piston 30 0 38 1
keymove piston 40 0 8 1
attrib piston "Vorel CA"
set piston collide on
set piston partKiller off
where piston 35
action GO!
framecheck ${TMPDIR}/Vorel/aux001 31 40 moved<=225
framecheck ${TMPDIR}/Vorel/aux001 0 45 outside=piston inside=-20,-15,0,20,45,40 parked<=0 count>=400
echo piston done

# The keys are kept by a saved scene.
save piston.vsc
reset
load piston.vsc
where piston 35
# A scale key doubles the piston's thickness at frame 50.
keyscale piston 50 1 2 1
where piston 50
