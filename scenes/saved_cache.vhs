# A shot's cache across saves and loads, as a script sees it. A save whose
# file cannot be written fails before anything is copied: the system keeps
# its name, and the next save takes the scene's. Loaded again, a line names
# the cache folder, "TempDirPath" names its root, and a path set then moves
# the cache. The scene saved into another folder and loaded from there says
# that it works on the first shot's cache, and the flush box names that
# folder. A folder load whose frame does not read is an error: the script
# fails there (hence "fails"), and the cache stays.
range 0 3
create Vorel
set VorelParticle Radius 6
set VorelParticle "Emission Rate" 8
action GO!

fails save nosuchdir/shot.vsc
fails files tmp/Vorel/shot_aux001
save shot.vsc
files tmp/Vorel/shot_aux001 *.Vorel

reset
load shot.vsc
get Vorel_001 TempDirPath
mkdir moved
set Vorel_001 TempDirPath moved
files moved/Vorel/shot_aux001 *.Vorel
files tmp/Vorel/shot_aux001 *.Vorel
save shot.vsc

mkdir copy
save copy/shot.vsc
reset
load copy/shot.vsc
answer Cancel
action "Flush animation"

mkdir bad
matlib bad/00000.Vorel Water
ui open Vorel_001
ui file-answer ../bad/00000.Vorel 2
fails ui press "Cache " 1017
ui close
files moved/Vorel/shot_aux001 *.Vorel
echo saved cache done
