# A shot saved before GO! and opened again, as the guide advises: a tank, a
# rock added with addobject and a keyed paddle, the scene saved, solved (30
# frames, each meshed), then reset and loaded. The load takes the frames the
# cache holds beyond the one the scene names, so GO! finds nothing to solve,
# and a picture and an export of frame 25 show its liquid. The export of a
# frame after ShowMesh is switched on, after a time change or after one
# between frames, is that frame's surface; one beyond the solved frames says
# why it is empty. Then frame 12 is removed, as a flush killed part-way
# would leave a hole: the next load says so and goes on from frame 11, and
# GO! solves the frames from there again.
range 0 30
create Vorel
delete floorVorel
create Box tank
set tank width 80
set tank length 80
set tank height 40
move tank 0 15 0
addobject tank
create Box rock
set rock width 12
set rock length 12
set rock height 8
move rock -20 0 0
addobject rock
move VorelParticle 20 35 30
rotate VorelParticle x 145
set VorelParticle Radius 9
set VorelParticle "Emission Rate" 9
set VorelParticle stopFrame 15
create Box paddle
set paddle width 30
set paddle length 4
set paddle height 15
move paddle 10 25 1
keyrotate paddle 15 z 0
keyrotate paddle 25 z 90
addobject paddle
set Vorel_001 CalculateSurfaceAlso on
set Vorel_001 ShowMesh on
save reopen.vsc
action GO!
reset
load reopen.vsc
action GO!
render reopen_f25.png 25
export Vorel_001 25 shown.obj
set Vorel_001 ShowMesh off
export Vorel_001 20 off.obj
set Vorel_001 ShowMesh on
export Vorel_001 20 on.obj
time 3
export Vorel_001 20 after_time.obj
export Vorel_001 22.5 between.obj
export Vorel_001 20 after_between.obj
export Vorel_001 40 beyond.obj
set Vorel_001 ShowMesh off
render beyond.png 40
remove ${TMPDIR}/Vorel/reopen_aux001/00012.Vorel
reset
load reopen.vsc
action GO!
framecheck ${TMPDIR}/Vorel/reopen_aux001 0 30 inside=-40,-25,0,40,55,40 count>=100
echo reopen done
