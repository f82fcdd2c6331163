;Task Name: golden
;User Name: tester
;Total Layers: 2
G28
M140 T1 S60
M109 S210
;
;--------New Layer at Height: 0.200-------
; layer start
;<<< Loop type:1  Height:(0.2000) >>>
;Material: 0, Extruder: 0
;Time: 1.25, MatUsage: 0.50
;Speed:30.00, Acc:1000.00, Temp:210
G1 E-1.50000 F1200.0
G0 X10.000 Y10.000 Z0.200 F6000.0
G1 E0.00000 F1200.0
M104 S210
G1 F1800.0
M204 S60000.0
G1 X20.000 Y10.000 E0.500000
G1 X20.000 Y20.000 E1.000000
;<<< Loop type:1  Height:(0.2000) >>>
;Material: 0, Extruder: 0
;Time: 1.25, MatUsage: 0.50
;Speed:40.00, Acc:1000.00, Temp:210
G0 X22.000 Y20.000 Z0.200 F6000.0
M104 S210
G1 F2400.0
M204 S60000.0
G1 X22.000 Y30.000 E1.250000
;<<< Loop type:1  Height:(0.2000) >>>
;Material: 1, Extruder: 1
;Time: 1.25, MatUsage: 0.50
;Speed:50.00, Acc:1000.00, Temp:220
G1 E1.25000 F1200.0
G0 X40.000 Y30.000 Z0.200 F6000.0
G1 E1.25000 F1200.0
M104 T1 S220
G1 F3000.0
M204 S60000.0
G1 X40.000 Y35.000 E1.375000
; layer end
;Layer Time: 7.00, MatUsage: 2.00
;Path: 3
;
;--------New Layer at Height: 0.400-------
; layer start
;<<< Loop type:1  Height:(0.4000) >>>
;Material: 0, Extruder: 0
;Time: 1.25, MatUsage: 0.50
;Speed:30.00, Acc:1000.00, Temp:205
G1 E-0.62500 F1200.0
G0 X10.000 Y10.000 Z0.400 F6000.0
G1 E1.37500 F1200.0
M104 S205
G1 F1800.0
M204 S60000.0
G1 X10.000 Y20.000 E1.875000
; layer end
;Layer Time: 3.50, MatUsage: 1.00
;Path: 1
M84
