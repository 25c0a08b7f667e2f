# A shot set up as a user does: a collider added the way the object manager's
# "Add selection to list" does, after the fluid system, so it gets the
# engine's settings (a collider, no particle killer) and a wet map, which the
# bare attribute does not; what the script says of a value outside its
# range, of an export while the surface is not shown, of a cache path set
# by name, and of GO! over a cache solved before a collider's keys changed.
range 0 8
create Box rock
fails addobject rock
create Vorel
create Box tray
set tray width 80
set tray length 80
set tray height 4
move tray 0 0 24
fails addobject tray Vorelclip
addobject tray
params tray
set VorelParticle Radius -5
set VorelParticle Radius 6
set VorelParticle "Emission Rate" 8
export Vorel_001 0 nothing.obj
action GO!
action 0x2B8C643E -25513
files ${TMPDIR}/Vorel/aux001/maps/tray
fails set Vorel_001 TempDirPath /proc/vorel-nowhere
set Vorel_001 TempDirPath moved
files moved/Vorel/aux001 *.Vorel
action GO!
keymove tray 4 0 0 20
action GO!
echo object commands done
