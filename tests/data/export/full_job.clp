# SINTERDESK CLP
# device=SD-200  M X0 Y0
# device_build_x_mm=100.00
# device_build_y_mm=100.00
# device_build_z_mm=80.00
# device_origin=bottom_left
# slice=精细 0.1
# layer_height_mm=0.10
# contour_layers=1
# contour_offset_mm=0.25
# contour_feed_mm_s=4000
# infill_feed_mm_s=4500
# contour_laser_percent=100
# infill_laser_percent=80
# infill_spacing_mm=0.10
# infill_angle_deg=30.00
# alt_deg=60.00
# gap_mm=0.15
# spot_mm=0.05
# process=PA12 白色
# process_print_temp_C=172.5
# process_preheat_temp_C=160.0
# overhang_preheat_layers=3
# overhang_back_layers=2
# overhang_wait_s=5
PMH0.10
PML4
TAR160.0
TAP172.5
TBP0.0
HAR3
HAS0
HAE2
HAT5
#
START
# LAYER 0
# Z=0.10
CZ0.10
GR25
# infill
F4500
L80
M X10.00 Y10.00
S X40.00 Y10.00
M X40.00 Y11.00
S X10.00 Y11.00
# offset contour(s)
F4000
L100
M X5.00 Y5.00
S X45.00 Y5.00
# compensated outer contour(s)
S X45.00 Y45.00

# LAYER 1
# Z=0.10
# infill
F4500
L80
M X10.00 Y11.00
S X40.00 Y12.00

# LAYER 2
# Z=0.30
CZ0.30

# LAYER 3
# Z=0.40
CZ0.40
GR0
# compensated outer contour(s)
F4000
L100
S X1.00 Y1.00
#
END
