# The GPU route with a PRT export. "create Vorel_GPU" makes the GPU fluid
# Vorel_GPU_, its first source Vorel_source_ pouring down and a collider box
# Box; the registry names the folder of the solver program (the build's
# gpu_app/, with the CPU build of Vorel_solver where no GPU is present).
registry "SOFTWARE\Kestrane\Vorel_GPU" appPath "${VOREL_BINARY_DIR}/gpu_app"
# Its data folder (caches and presets) is gpu_data below the folder the shot
# runs in, wherever the temporary folder is: the folder must exist.
mkdir gpu_data
registry "SOFTWARE\Kestrane\Vorel_GPU" dataPath gpu_data
create Vorel_GPU
set Vorel_GPU_ SolverEnd 8
set Vorel_GPU_ GenerateSurface on
# The main rollout's GO! button (1027) starts the program; waitprograms waits
# for it to write frames 0 to 8 into the cache gpu_data/caches/default.
ui open Vorel_GPU_
ui press "Main controls and params" 1027
waitprograms
# The frames hold solver units (host units / 20; scale=20 reads them in host
# units). The source, 6 units above the floor of the box (20 x 44 x 50,
# standing at the origin), jets across it at 13 su/s (260 host units/s); a
# fall over the box's height of 2.5 su at the 98 su/s² the program gets adds
# at most sqrt(2 x 98 x 2.5) = 22 su/s (443): every frame stays in the box
# and under 703 host units/s, with half again as margin.
framecheck gpu_data/caches/default 1 8 scale=20 inside=-10,-22,0,10,22,50 speed<=1060 count>=1000
# "Export PRTs" (1037): one PRT file (Vorel_<frame>.PRT) for each solved
# frame that holds particles, in the cache's PRTs folder; frame 0 holds none.
ui press "Main controls and params" 1037
files gpu_data/caches/default/PRTs *.PRT
time 8
export Vorel_GPU_ 8 gpu_f008.obj
render gpu_f008.png 8 side
echo gpu route done
