# Keyed colliders moving through a pool in a closed tank (40 x 40 x 40),
# each shot checked on every frame from the files: no particle outside the
# tank or inside the collider, none parked.
#
# A box (10 x 20 x 15) standing on the floor stays still until frame 40,
# then its keys push it 15 units along x to the tank's wall by frame 43
# (150 host units/s), at LOD 6. Up to frame 40 the liquid in front of it
# moves as it settles from the pour, below 35: no particle faster than 80,
# nor moving further between frames (the file of frame 40 had it carried at
# the box's speed, 150, and the box lost particles through the wall). What
# it squeezes out against the wall leaves at up to some 6 times its speed
# (measured 230-550 at LOD 4-10, 870 at adherence 0): none faster than
# 1,200 (stored at up to 9,100 while lost).
range 0 50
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
set crate length 20
set crate height 15
move crate 0 -8 0
keymove crate 40 0 -8 0
keymove crate 43 15 -8 0
attrib crate "Vorel CA"
set crate collide on
set crate partKiller off
action GO!
framecheck ${TMPDIR}/Vorel/aux001 0 50 inside=-20,-20,0,20,20,40 outside=crate parked<=0 count>=100
framecheck ${TMPDIR}/Vorel/aux001 38 40 speed<=80 moved<=80
framecheck ${TMPDIR}/Vorel/aux001 41 50 speed<=1200
echo wall done

# A box (14 x 14 x 14) standing in the pool is keyed to shrink to a
# thousandth of its size between frames 25 and 30. The pool closes over
# where it stood: by frames 40-60 liquid lies within 3 of its centre (at
# adherence 1 it creeps in more slowly, to 5 by frame 60), and nothing is
# flung: the attribute's adherence (0.65) pulls the liquid within twice
# the collision reach after the box's shrinking faces, at up to 165-211 as
# the box vanishes (frames 30-31: none faster than 250), then the pool
# settles (frames 32-60: none faster than 130; measured 94-110 in 16 runs,
# the fastest on frames 32-33: friction slows the liquid at the faces by
# the time it takes, no longer by the number of sub-steps the pull needs). Shrunk to nothing, its faces pushed the liquid away as planes
# through the pool: a bald square where it stood to the end, particles at
# 120-530.
reset
range 0 60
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
set VorelParticle Radius 6
set VorelParticle "Emission Rate" 9
set VorelParticle stopFrame 15
create box block
set block width 14
set block length 14
set block height 14
move block 0 -6 0
keyscale block 25 1 1 1
keyscale block 30 0.001 0.001 0.001
attrib block "Vorel CA"
set block collide on
set block partKiller off
action GO!
framecheck ${TMPDIR}/Vorel/aux002 0 60 inside=-20,-20,0,20,20,40 outside=block parked<=0 count>=150
framecheck ${TMPDIR}/Vorel/aux002 30 31 speed<=250
framecheck ${TMPDIR}/Vorel/aux002 32 60 speed<=130
framecheck ${TMPDIR}/Vorel/aux002 40 60 reach=-3,-9,0,3,-3,10
echo shrink done

# A blade (28 x 0.5 x 20) turning 75 degrees a frame about the tank's axis
# from frame 24 (its ends at 550 host units/s) through a pool at LOD 8.
# Liquid slides out along it as it turns and leaves its ends at up to 2.7
# times their speed (measured 1,230-1,490 at LOD 4-10, 2,540 at adherence
# 0): none faster than 3,000. (Stored at 10,000-71,000, the solve some ten
# times slower.)
reset
range 0 28
create Vorel
delete floorVorel
create box tank
set tank width 40
set tank length 40
set tank height 40
attrib tank "Vorel CA"
set tank collide on
set tank partKiller off
move VorelParticle 8 8 30
rotate VorelParticle x 180
set VorelParticle Radius 9
set VorelParticle "Emission Rate" 9
set VorelParticle stopFrame 20
set VorelParticle "Source LOD" 8
create box blade
set blade width 28
set blade length 0.5
set blade height 20
move blade 0 0 0.2
keyrotate blade 24 z 0
keyrotate blade 25 z 75
keyrotate blade 26 z 150
keyrotate blade 27 z 225
attrib blade "Vorel CA"
set blade collide on
set blade partKiller off
action GO!
framecheck ${TMPDIR}/Vorel/aux003 0 28 inside=-20,-20,0,20,20,40 outside=blade parked<=0 speed<=3000 count>=1000
echo blade done
