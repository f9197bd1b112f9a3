# SINTERDESK G-code
# layers=1
# layer_height_mm=0.05
# geometry=raw_mesh_segments
# no spot offset
# no infill
# contour_feed_mm_s=10
# infill_feed_mm_s=10
# F mm/s modal
# block-open G1 F
# G1 XY no F
#
START
# LAYER 0
# Z=1.25
G0 Z1.25
# compensated outer contour(s)
G1 F10
G0 X5.00 Y5.00
G1 X0.00 Y5.00
G1 X0.00 Y0.00
#
M2 # program end
END
