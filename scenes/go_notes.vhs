# What GO! says. With two fluid systems it solves the current one only (the
# one selected, else the last made) and names it (also when it is solved
# already), and every run ends with the frames it solved and the time it
# took (before, only Vorel.log had
# them). Over a solved range, a collider added since the solve gets the same
# "Flush animation" hint as a collider whose keys changed (it got only "All
# animation playback range is already solved!"). The wet-map repaint is
# reached by its name, with or without its closing full stop, and paints
# one map a solved frame into the cache's maps folder; a name half
# remembered is refused with the actions that share a word with it.
# After a save and a load, the colliders the scene was loaded with stand for
# those of its solve: one added then gets the hint too.
range 0 6
create Vorel
set VorelParticle Radius 6
set VorelParticle "Emission Rate" 8
create Box tray
set tray width 80
set tray length 80
set tray height 4
move tray 0 0 24
addobject tray
create Vorel
action GO!
select Vorel_001
action GO!
framecheck ${TMPDIR}/Vorel/aux001 0 6 count>=10
action "Re-paint wetmaps sequence"
files ${TMPDIR}/Vorel/aux001/maps/tray
fails action "Repaint wetmaps"
create Sphere rock
addobject rock Vorel_001
select Vorel_001
action GO!
save go_notes.vsc
reset
load go_notes.vsc
create Box stone
addobject stone Vorel_001
select Vorel_001
action GO!
# A new system over a range of one frame has no solve to compare.
reset
range 0 0
create Vorel
delete floorVorel
action GO!
range 0 3
action GO!
action "Re-paint wetmaps sequence"
echo go notes done
