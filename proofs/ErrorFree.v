(** The error-free steps of src/kernels/binary64_steps.inc, in Flocq's model of
    binary64: numbers of at most 53 bits, down to 2^-1074 (the
    subnormals), rounded to nearest with ties to even.  The model has no
    overflow; the steps run where no value comes near it (the range
    bounds, real_lemmas.py and products.g). *)
From Coq Require Import Reals ZArith Lia Psatz.
From Flocq Require Import Core.
Require Import Flocq.Pff.Pff2Flocq Flocq.Prop.Mult_error Flocq.Prop.Div_sqrt_error Flocq.Calc.Operations.
Require Import Proofs.Constants Proofs.Models.
Open Scope R_scope.

Notation binary64 := (generic_format radix2 (FLT_exp (-1074) 53)).
#[local] Instance precision_53 : Prec_gt_0 53. Proof. unfold Prec_gt_0. lia. Qed.
Notation rn := (round radix2 (FLT_exp (-1074) 53) ZnearestE).

Lemma choice_symmetric : forall x, negb (Z.even x) = negb (negb (Z.even (- (x + 1)))).
Proof.
  intros x. rewrite Bool.negb_involutive, Z.even_opp, Z.even_add.
  destruct (Z.even x); reflexivity.
Qed.

(** two_sum_error(a, b, s), a_high and a_low come from Models.v, which
    proofs/run writes from the models that proofs/bind runs against the
    compiled steps: Knuth's TwoSum on a and -b, and the Veltkamp split. *)
Theorem two_sum_error_exact :
  forall a b, binary64 a -> binary64 b -> rn (a - b) + two_sum_error a b (rn (a - b)) = a - b.
Proof.
  intros a b Ha Hb.
  assert (Hb' : binary64 (- b)) by now apply generic_format_opp.
  pose proof (TwoSum_correct (-1074) 53 (fun x => negb (Z.even x)) ltac:(lia) ltac:(lia)
                choice_symmetric a (- b) Ha Hb') as H.
  (* TwoSum's error term is two_sum_error's: its dy is our -b_lost. *)
  assert (Hlost : rn (- b - rn (rn (a + - b) - a)) = - rn (b + rn (rn (a + - b) - a))).
  { rewrite <- round_NE_opp. f_equal. ring. }
  rewrite Hlost in H.
  unfold two_sum_error.
  replace (a - b) with (a + - b) by ring.
  unfold Rminus at 5. exact H.
Qed.

(** The Veltkamp split of remainder_by_parts, as the code writes it:
      a_scaled = a * 134217729 (2^27 + 1),
      a_high = a_scaled - (a_scaled - a),  a_low = a - a_high:
    a = a_high + a_low exactly, a_high of 26 bits at most (a rounding of a
    to 26 bits), a_low of 27 bits at most (bit_patterns.py and
    remainder_by_parts.py take it to 26). *)
Lemma split_constant : 134217729 = bpow radix2 27 + 1.
Proof. simpl. lra. Qed.

Lemma a_high_flocq : forall a,
  a_high a = rn (rn (a - rn (a * (bpow radix2 27 + 1))) + rn (a * (bpow radix2 27 + 1))).
Proof.
  intros a. unfold a_high. rewrite <- split_constant.
  replace (rn (a * 134217729) - a) with (- (a - rn (a * 134217729))) by ring.
  rewrite round_NE_opp. f_equal. ring.
Qed.

Theorem veltkamp_split : forall a, binary64 a ->
  a = a_high a + a_low a /\ generic_format radix2 (FLT_exp (-1074) 27) (a_low a) /\
  exists choice, a_high a = round radix2 (FLT_exp (-1074) 26) (Znearest choice) a.
Proof.
  intros a Ha.
  destruct (Veltkamp_tail radix2 (-1074) 53 (fun x => negb (Z.even x)) 27 ltac:(lia) ltac:(lia) ltac:(lia)
              ltac:(lia) a Ha) as [Hsum Hformat].
  destruct (Veltkamp radix2 (-1074) 53 (fun x => negb (Z.even x)) 27 ltac:(lia) ltac:(lia) ltac:(lia)
              ltac:(lia) a Ha) as [choice Hchoice].
  unfold a_low. rewrite a_high_flocq.
  split; [exact Hsum | split; [exact Hformat | exists choice; exact Hchoice]].
Qed.

(** 4b. The remainder of a product: p - uy vx, for p = uy vx rounded, is a
    binary64 number when |uy vx| >= 2^-969, so L::remainder, which rounds
    it once, gives it exactly, and gives zero only where p is exact.  The
    sloped lanes have |p| >= least_product, so |uy vx| >= least_product
    (1 - 2^-53), above 2^-969. *)
Theorem product_remainder_exact : forall uy vx, binary64 uy -> binary64 vx ->
  (uy * vx <> 0 -> bpow radix2 (-969) <= Rabs (uy * vx)) ->
  rn (rn (uy * vx) - uy * vx) = rn (uy * vx) - uy * vx.
Proof.
  intros uy vx Huy Hvx Hrange.
  apply round_generic; [apply valid_rnd_N |].
  apply (mult_error_FLT radix2 (-1074) 53 ZnearestE uy vx Huy Hvx).
  intros Hnz. replace (-1074 + 2 * 53 - 1)%Z with (-969)%Z by lia. exact (Hrange Hnz).
Qed.

Theorem product_exact_when_remainder_zero : forall uy vx, binary64 uy -> binary64 vx ->
  (uy * vx <> 0 -> bpow radix2 (-969) <= Rabs (uy * vx)) ->
  rn (rn (uy * vx) - uy * vx) = 0 -> rn (uy * vx) = uy * vx.
Proof.
  intros uy vx Huy Hvx Hrange Hzero.
  rewrite product_remainder_exact in Hzero by assumption. lra.
Qed.

Lemma least_product_is_in_range : bpow radix2 (-969) <= least_product * (1 - bpow radix2 (-53)).
Proof.
  (* least_product as the source has it (Constants.v), in exact rationals. *)
  unfold least_product. simpl. lra.
Qed.

(** Subtraction of two multiples of 2^-1074 is exact in that grid. *)
Lemma fix_minus : forall x y,
  generic_format radix2 (FIX_exp (-1074)) x -> generic_format radix2 (FIX_exp (-1074)) y ->
  generic_format radix2 (FIX_exp (-1074)) (x - y).
Proof.
  intros x y Hx Hy.
  rewrite Hx, Hy. unfold cexp, FIX_exp.
  rewrite <- F2R_minus, Fminus_same_exp.
  apply generic_format_canonical. unfold canonical, cexp, FIX_exp. reflexivity.
Qed.

(** 6. The first slope's remainder r1 = uy - f ux, f = uy / ux rounded,
    is a binary64 number, so L::remainder gives it exactly: subnormal
    numbers included, wherever the quotient is normal and |f ux| is at
    least least_product (in the range of step 6, f lies in [2^-752, 2^752]
    and f ux near uy, above 2^-512).  Without underflow it is Flocq's
    div_error_FLX.  A remainder below 2^-1022 is a multiple of 2^-1074 as
    well: uy is one, and so is f ux, the product of multiples of f's and
    ux's units, 2^(mag f + mag ux - 106) at least, with
    mag f + mag ux >= mag (f ux) >= -967 from least_product >= 2^-968. *)
Theorem quotient_remainder_representable : forall uy ux,
  binary64 uy -> binary64 ux ->
  bpow radix2 (-1022) <= Rabs (uy / ux) ->
  least_product <= Rabs (rn (uy / ux) * ux) ->
  binary64 (uy - rn (uy / ux) * ux).
Proof.
  intros uy ux Huy Hux Hq Hp.
  assert (Hleast : bpow radix2 (-968) <= least_product) by (unfold least_product; simpl; lra).
  set (f := rn (uy / ux)) in *.
  assert (Hf : f = round radix2 (FLX_exp 53) ZnearestE (uy / ux)).
  { apply round_FLT_FLX. replace (-1074 + 53 - 1)%Z with (-1022)%Z by lia. exact Hq. }
  assert (Hflx : generic_format radix2 (FLX_exp 53) (uy - f * ux)).
  { rewrite Hf. apply div_error_FLX; auto with typeclass_instances;
      apply generic_format_FLX_FLT with (emin := (-1074)%Z); assumption. }
  destruct (Rle_or_lt (bpow radix2 (-1022)) (Rabs (uy - f * ux))) as [Hbig | Hsmall].
  - apply generic_format_FLT_FLX; [replace (-1074 + 53 - 1)%Z with (-1022)%Z by lia; exact Hbig | exact Hflx].
  - apply (generic_format_FLT_FIX radix2 (-1074) 53).
    { apply Rlt_le, Rlt_le_trans with (1 := Hsmall). apply bpow_le. lia. }
    apply fix_minus; [apply generic_format_FIX_FLT with (prec := 53%Z); exact Huy |].
    assert (Hff : binary64 f) by (apply generic_format_round; auto with typeclass_instances).
    assert (Hnz : f * ux <> 0).
    { intros H. rewrite H, Rabs_R0 in Hp. pose proof (bpow_gt_0 radix2 (-968)). lra. }
    assert (Hf0 : f <> 0) by (intros H; apply Hnz; rewrite H; ring).
    assert (Hux0 : ux <> 0) by (intros H; apply Hnz; rewrite H; ring).
    assert (Hmag : (-967 <= mag radix2 (f * ux))%Z).
    { apply mag_ge_bpow. replace (-967 - 1)%Z with (-968)%Z by lia. lra. }
    pose proof (mag_mult radix2 f ux Hf0 Hux0) as [_ Hmm].
    rewrite Hff, Hux. rewrite <- F2R_mult.
    apply generic_format_F2R. intros _.
    unfold cexp at 1, FIX_exp. simpl Fexp.
    unfold cexp, FLT_exp. lia.
Qed.

Print Assumptions quotient_remainder_representable.
