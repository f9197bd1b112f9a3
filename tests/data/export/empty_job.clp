# SINTERDESK CLP
# layer_height_mm=0.10
# contour_layers=0
# contour_offset_mm=0.00
# contour_feed_mm_s=10
# infill_feed_mm_s=10
# contour_laser_percent=100
# infill_laser_percent=100
# infill_spacing_mm=0.00
# infill_angle_deg=0.00
# alt_deg=0.00
# gap_mm=0.00
# spot_mm=0.00
PMH0.10
PML1
TAR0.0
TAP0.0
TBP0.0
HAR0
HAS0
HAE0
HAT0
#
START
# LAYER 0
# Z=0.10
CZ0.10
# infill
F10
L100
M X2.00 Y3.00
S X5.00 Y3.00
# compensated outer contour(s)
M X1.00 Y2.00
S X11.00 Y2.00
S X1.00 Y12.00
S X1.00 Y2.00
#
END
