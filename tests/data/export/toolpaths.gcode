# SINTERDESK G-code
# layers=3
# layer_height_mm=0.10
# geometry=compensated_contour+offsets+infill
# order=infill,offset,base
# preview-same
# contour_layers=2
# contour_offset_mm=0.30
# spot_mm=0.05
# infill_spacing_mm=0.20
# infill_angle_deg=45.00
# alt_deg=90.00
# gap_mm=0.10
# infill_order=clipper_scanline_bidirectional_zigzag
# travel=nearest_start_flip
# contour_feed_mm_s=4000
# infill_feed_mm_s=4500
# F mm/s modal
# block-open G1 F
# G1 XY no F
#
START
# LAYER 0
# Z=0.00
G0 Z0.00
# infill
G1 F4500
G0 X1.00 Y0.00
G1 X10.00 Y0.00
G0 X10.00 Y1.00
G1 X1.00 Y1.00
# offset contour(s)
G1 F4000
G1 X1.00 Y5.00
# compensated outer contour(s)
G0 X1.00 Y5.00
G1 X0.00 Y5.00
G1 X0.00 Y0.00

# LAYER 1
# Z=0.00
# infill
G1 F4500
G1 X3.00 Y0.00

# LAYER 2
# Z=0.20
G0 Z0.20
# compensated outer contour(s)
G1 F4000
G1 X3.00 Y3.00
#
M2 # program end
END
