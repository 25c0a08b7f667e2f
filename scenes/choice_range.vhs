# Choices (radio groups) and switches (check boxes and buttons) keep to
# their buttons, as numbers keep to their ranges: a value past them is kept
# to the nearest button, on or off, and a line says so, whether a script
# sets it or a scene holds it.
create Vorel
create Box tank
addobject tank
set Vorel_001 outofrangeaction 7
set VorelParticle DisplayType 9
set VorelParticle EmissionType -1
set tank collide 3
set Vorel_001 ShowMesh 5
set Vorel_001 ShowMesh -2
set Vorel_001 prevertexInfo 1
key Vorel_001 ShowMesh 4 7
get Vorel_001 ShowMesh 4
save choices.vsc
reset
load choices.vsc
get Vorel_001 outofrangeaction
get VorelParticle DisplayType
get tank collide
echo choice range done
