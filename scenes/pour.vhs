# The main job: a fluid system pours into a bowl. "New Vorel" (run by creating
# the system) makes the system Vorel_001 with its clip box, first emitter
# (VorelParticle), texture gizmo and the dish floorVorel: a dome of radius 45
# turned over the emitter (its rim at z 37.5, its bottom at z -7.5), covered
# at the rim and with the faces round one vertex of its wall taken out, so
# the emitter's liquid strikes the cover and leaves through that gap. This
# scene takes the dish away and pours into a bowl of its own: the host's
# hemisphere of radius 40 turned over, its rim at z 35 (the host closes a
# hemisphere with a cover at the cut, here above the emitter, which nothing
# reaches and pictures cut away), made a collider as the object manager's
# "Add selection to list" does. The emitter, 7 units below the rim, pours
# downwards at 80 host units/s (Emission Rate 4) until frame 45; the liquid
# falls 33 units to the bottom, at most sqrt(2 x 402 x 33) = 163 host units/s
# more, and spreads into a pool. The scene is saved before the solve, so the
# system takes the scene's name (pour_aux001) and solves there: a save after
# the solve copies the cache to the new name and leaves the old folder whole.
# The cache lies below the temporary folder ($TMPDIR/Vorel/pour_aux001), which
# the checks name. "GO!" solves the 48 frames with their surfaces, each a
# closed 2-manifold; three surfaces are exported with a picture beside each,
# the scene is saved and loaded again, and the loaded system shows the same
# surface.
range 0 47
create Vorel
delete floorVorel
create Sphere bowl
set bowl radius 40
set bowl segs 32
set bowl hemisphere 0.5
rotate bowl x 180
move bowl 0 15 35
addobject bowl
move VorelParticle 0 15 28
rotate VorelParticle x 145
set VorelParticle Radius 7
set VorelParticle "Emission Rate" 4
set Vorel_001 ShowMesh on
set Vorel_001 CalculateSurfaceAlso on
save pour.vsc
action GO!
echo solved
meshcheck ${TMPDIR}/Vorel/pour_aux001/surface
fails meshcheck ${TMPDIR}/Vorel/pour_aux001/surface/m99999.bin
# Every frame: the liquid stays in the bowl (its box below the cover), no
# faster than the pour's 80 + 163 host units/s with a margin; by the last
# frame its centre lies in the bowl's lower quarter, below the bowl's axis.
framecheck ${TMPDIR}/Vorel/pour_aux001 0 47 inside=-40,-25,-5,40,55,34 speed<=320 count>=300
centroid VorelParticle 47 z<5 count>=300 x>-5 x<5 y>10 y<20
export Vorel_001 8 pour_f008.obj
render pour_f008.png 8
export Vorel_001 24 pour_f024.obj
render pour_f024.png 24
export Vorel_001 47 pour_f047.obj
render pour_f047.png 47
save pour.vsc
reset
load pour.vsc
export Vorel_001 24 pour_f024_loaded.obj
render pour_f024_loaded.png 24
echo pour done
