# A wet map: liquid poured onto a tray paints where it got wet.
range 0 20
create Vorel
set Vorel_001 TempDirPath caches     # the cache: caches/Vorel/aux001
delete floorVorel
create Box tray
set tray width 80
set tray length 80
set tray height 4
move tray 0 15 0
addobject tray                       # a collider with a wet map (MapPrefix "tray", 256 pixels)
rotate VorelParticle x 145           # pour straight down from 32 units up
set VorelParticle Radius 6
set VorelParticle "Emission Rate" 4
set Vorel_001 CalculateSurfaceAlso on  # the maps are painted from the surface
action GO!
action "Re-paint wetmaps sequence"   # one image a frame
files caches/Vorel/aux001/maps/tray
image caches/Vorel/aux001/maps/tray/tray0020.bmp
render wet_f020.png 20
