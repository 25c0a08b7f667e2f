# Colliders keyed to close flat onto the face of another, with liquid
# between them, each shot checked on every frame from the files: no particle
# outside its container or inside a collider, none parked (but what runs off
# the slab's edges in the last shot).
#
# A plunger (20 x 20 x 10) keyed down at 30 host units/s onto the floor of a
# closed tank (40 x 40 x 30), landing at frame 35 on a pool at LOD 6. The
# film under it thins below a particle's size and its last particles leave
# from under it as it lands, at up to some 25 times its speed (measured
# 270-820 at LOD 4-10 and adherence 0-1): none faster than 1,500. (It shot
# 51 of 154 particles through the floor, stored at up to 1,850.)
range 0 42
create Vorel
delete floorVorel
create box tank
set tank width 40
set tank length 40
set tank height 30
attrib tank "Vorel CA"
set tank collide on
set tank partKiller off
move VorelParticle 0 12 26
rotate VorelParticle x 180
set VorelParticle Radius 5
set VorelParticle "Emission Rate" 9
set VorelParticle stopFrame 12
create box plunger
set plunger width 20
set plunger length 20
set plunger height 10
move plunger 0 -8 15
keymove plunger 20 0 -8 15
keymove plunger 35 0 -8 0
attrib plunger "Vorel CA"
set plunger collide on
set plunger partKiller off
action GO!
framecheck ${TMPDIR}/Vorel/aux001 0 42 inside=-20,-20,0,20,20,30 outside=plunger parked<=0 speed<=1500 count>=100
echo plunger done

# A box (10 x 10 x 10) set down on the floor of a deeper tank from 20
# units up in 4 frames (150 host units/s) and in half a frame (1,200), on
# the same pool. Liquid it meets moves with it, and what it squeezes out
# leaves at up to some 5 times the first box's speed and about the
# second's (measured 260-680 and 390-1,100 at LOD 4-10, up to 1,090 and
# 1,020 at adherence 0): none faster than 1,200 and 2,400. (They lost 14
# and 12 particles, stored at up to 9,100 and 38,000.)
reset
range 0 30
create Vorel
delete floorVorel
create box tank
set tank width 40
set tank length 40
set tank height 40
attrib tank "Vorel CA"
set tank collide on
set tank partKiller off
move VorelParticle 0 12 30
rotate VorelParticle x 180
set VorelParticle Radius 5
set VorelParticle "Emission Rate" 9
set VorelParticle stopFrame 12
create box crate
set crate width 10
set crate length 10
set crate height 10
move crate 0 -8 20
keymove crate 20 0 -8 20
keymove crate 24 0 -8 0
attrib crate "Vorel CA"
set crate collide on
set crate partKiller off
action GO!
framecheck ${TMPDIR}/Vorel/aux002 0 30 inside=-20,-20,0,20,20,40 outside=crate parked<=0 speed<=1200 count>=100
echo box at 150 done
reset
range 0 30
create Vorel
delete floorVorel
create box tank
set tank width 40
set tank length 40
set tank height 40
attrib tank "Vorel CA"
set tank collide on
set tank partKiller off
move VorelParticle 0 12 30
rotate VorelParticle x 180
set VorelParticle Radius 5
set VorelParticle "Emission Rate" 9
set VorelParticle stopFrame 12
create box crate
set crate width 10
set crate length 10
set crate height 10
move crate 0 -8 20
keymove crate 20 0 -8 20
keymove crate 20.5 0 -8 0
attrib crate "Vorel CA"
set crate collide on
set crate partKiller off
action GO!
framecheck ${TMPDIR}/Vorel/aux003 0 30 inside=-20,-20,0,20,20,40 outside=crate parked<=0 speed<=2400 count>=100
echo box at 1200 done

# A crate (16 x 16 x 10) set down from 25 units up in a frame (750 host
# units/s) onto a pool on a ground slab (80 x 80 x 4, its top at 0): none
# inside the slab or the crate, and what it squeezes out leaves at no more
# than twice its speed (measured 200-1,060 at LOD 4-10, 1,460 at adherence
# 0): none faster than 1,500.
# What runs off the slab's edges falls out of the clip box and is parked.
# (Stored at up to 2,400-4,200 while moving at most 620.)
reset
range 0 28
create Vorel
delete floorVorel
create box slab
set slab width 80
set slab length 80
set slab height 4
move slab 0 0 -4
attrib slab "Vorel CA"
set slab collide on
set slab partKiller off
move VorelParticle 0 0 20
rotate VorelParticle x 180
set VorelParticle Radius 5
set VorelParticle "Emission Rate" 9
set VorelParticle stopFrame 12
create box crate
set crate width 16
set crate length 16
set crate height 10
move crate 0 0 25
keymove crate 20 0 0 25
keymove crate 21 0 0 0
attrib crate "Vorel CA"
set crate collide on
set crate partKiller off
action GO!
framecheck ${TMPDIR}/Vorel/aux004 0 28 outside=slab outside=crate speed<=1500 count>=100
echo slab done
