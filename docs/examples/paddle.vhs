# A tank with a keyed paddle. A closed box tank (80 x 80 x 40) is filled for
# 20 frames from an emitter above one corner; a paddle (a block 40 long, 4
# thick and 20 high standing on the tank's floor at its centre) stands still
# until frame 25, then its keys turn it about the vertical a quarter turn
# every 10 frames: 4.712 radians/s, its ends (20.1 from the axis) at 94.7
# host units/s. Both are colliders as the object manager makes them.
range 0 45
create Vorel
# The cache goes below the folder the shot runs in (caches/Vorel/aux001),
# wherever the temporary folder is.
set Vorel_001 TempDirPath caches
# The dish "New Vorel" makes would hold the liquid: this shot has its own tank.
delete floorVorel
create Box tank
set tank width 80
set tank length 80
set tank height 40
move tank 0 15 0
addobject tank
# The emitter pours straight down (its 35-degree tilt turned to 180) from
# above one corner, at 180 host units/s (Emission Rate 9), until frame 20.
move VorelParticle 20 35 30
rotate VorelParticle x 145
set VorelParticle Radius 9
set VorelParticle "Emission Rate" 9
set VorelParticle stopFrame 20
create Box paddle
set paddle width 40
set paddle length 4
set paddle height 20
move paddle 0 15 1
keyrotate paddle 25 z 0
keyrotate paddle 35 z 90
keyrotate paddle 45 z 90
addobject paddle
where paddle 40
action GO!
# While the paddle turns the liquid moves with it: no particle moves further
# from one frame to the next than twice the paddle's ends do (190 host
# units/s). On every frame no particle lies inside the paddle or outside the
# tank, none is parked, and the tank holds at least 300.
framecheck caches/Vorel/aux001 26 45 moved<=190
framecheck caches/Vorel/aux001 0 45 outside=paddle inside=-40,-25,0,40,55,40 parked<=0 count>=300
render paddle_f040.png 40
echo paddle done
