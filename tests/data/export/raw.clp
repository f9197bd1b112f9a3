# SINTERDESK CLP
# layer_height_mm=0.20
# contour_feed_mm_s=10
# infill_feed_mm_s=10
# contour_laser_percent=100
# infill_laser_percent=100
PMH0.20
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
# Z=0.20
CZ0.20
# compensated outer contour(s)
F10
L100
M X1.00 Y0.00
S X5.00 Y0.00
S X5.00 Y9.00
S X9.00 Y9.00
#
END
