# A pour into a closed box tank. A host Box is closed (it has a top), so the
# emitter must be inside it: the tank stands from z -10 to 40 and the
# emitter, at z 32, pours straight down. New particles start up to a layer
# (4 units) behind the emitter's disc.
range 0 30
create Vorel
set Vorel_001 TempDirPath caches     # the cache: caches/Vorel/aux001
delete floorVorel
create Box tank
set tank width 60
set tank length 60
set tank height 50
move tank 0 15 -10
addobject tank
set VorelParticle Radius 8
set VorelParticle "Emission Rate" 6
rotate VorelParticle x 145
set Vorel_001 ShowMesh on
set Vorel_001 CalculateSurfaceAlso on
action GO!
framecheck caches/Vorel/aux001 0 30 inside=-30,-15,-10,30,45,40 count>=100
export Vorel_001 30 drop_f030.obj
render drop_f030.png 30
