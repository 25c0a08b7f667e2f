range 0 40                           # the frames GO! solves
create Vorel                         # "New Vorel": the system Vorel_001 and its first emitter
set VorelParticle Radius 6           # the ini's 0.3 emits nothing
action GO!                           # solve the animation range
render shot_f040.png 40              # a picture of frame 40
