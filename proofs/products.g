# Step 4 of src/kernels/binary64_steps.inc: the cross products as computed, p and
# q, against the rules' P and Q (Gappa).
#
# uy, vx, vy, ux: the differences rounded once (binary64); Uy, Vx, Vy, Ux:
# the rules' differences, each d itself or a binary64 neighbour of it
# (differences.py), so within 2^-52 of it relatively (neighbours differ
# by a unit of the smaller, 2^-52 of it at most).  The sloped lanes have
# p and q from least_product to greatest_product in magnitude.
@rnd = float<ieee_64, ne>;
# (p and q as the models compute them: proofs/run writes them in.)
p = @model_p@;    P = Uy * Vx;
q = @model_q@;    Q = Vy * Ux;
{ |p| in [@least_product@, @greatest_product@] /\ |q| in [@least_product@, @greatest_product@]
  /\ (uy - Uy) / Uy in [-1b-52, 1b-52] /\ (vx - Vx) / Vx in [-1b-52, 1b-52]
  /\ (vy - Vy) / Vy in [-1b-52, 1b-52] /\ (ux - Ux) / Ux in [-1b-52, 1b-52]
  /\ Uy <> 0 /\ Vx <> 0 /\ Vy <> 0 /\ Ux <> 0
  -> (p - P) / P in [-1b-50, 1b-50] /\ (q - Q) / Q in [-1b-50, 1b-50] }
