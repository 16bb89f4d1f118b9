pi network
V1 1 0 dc 0 ac 1 portnum 1 z0 50
R1 1 0 150
L1 1 2 2u
R3 2 0 150
C1 2 0 1n
V2 2 0 dc 0 ac 0 portnum 2 z0 50
.control
sp lin 1 3meg 3meg
print s_1_1 s_2_1 s_2_2
.endc
.end
