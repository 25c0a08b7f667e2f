# What the log and prompt line say of an emitter's room. An emitter centred
# on a tank's wall is not in a container too small (the ways across through
# its centre measure 0 there, and no LOD or Scale gives room): it is told
# that it lies on the face and emits on one side of it. An emitter that
# stopped emitting at frame 5 is not measured when a slab (2 units thick)
# keyed to pass it at frame 12 holds it between its faces.
range 0 3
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
echo on the wall done

reset
range 0 15
create Vorel
delete floorVorel
move VorelParticle 0 0 30
rotate VorelParticle x 143.13
set VorelParticle Radius 6
set VorelParticle "Emission Rate" 6
set VorelParticle stopFrame 5
create box slab
set slab width 2
set slab length 40
set slab height 40
move slab -30 0 10
keymove slab 8 -30 0 10
keymove slab 16 30 0 10
attrib slab "Vorel CA"
set slab collide on
set slab partKiller off
where slab 12
action GO!
echo stopped emitter done
