#!/usr/bin/env python3
"""Independent figures for the risk-calculation tests.

Written from the published formulas of the risk models and the reference
numbers of the default database, not from the program's code: the Gaussian
densities use a Cholesky factorisation (the program uses cofactors), the age
risk the published formula. Run with python3; it prints the figures that the
tests quote.
"""
import math
import struct


def f32(x):
    """x narrowed to a 32-bit float (one-analyte parameter sets are kept so)."""
    return struct.unpack('f', struct.pack('f', x))[0]


def half_even(x):
    return int(round(x))  # Python rounds halves to even


# ---- maternal age -----------------------------------------------------------
AGE = (0.000627, -16.2395, 0.286)          # OsCalcs 27
SNIJDERS = (0.2718, -1.023, 0.9425)        # OsCalcs 37
T18_RATIO = 0.125                          # OsCalcs 60


def term_p(age):
    age = age if age == 0 else min(max(age, 17), 50)
    return AGE[0] + math.exp(AGE[1] + AGE[2] * (age - 0.5))


def odds(p):
    return (1 - p) / p


def ga_ratio(days):
    lw = math.log10(days / 7)
    return 10 ** (SNIJDERS[2] + SNIJDERS[1] * lw + SNIJDERS[0] * lw * lw)


# ---- Gaussian ---------------------------------------------------------------
def cholesky(a):
    n = len(a)
    L = [[0.0] * n for _ in range(n)]
    for i in range(n):
        for j in range(i + 1):
            s = a[i][j] - sum(L[i][k] * L[j][k] for k in range(j))
            L[i][j] = math.sqrt(s) if i == j else s / L[j][j]
    return L


def mvn_density(x, mean, cov):
    n = len(x)
    L = cholesky(cov)
    d = [x[i] - mean[i] for i in range(n)]
    y = [0.0] * n  # solve L y = d
    for i in range(n):
        y[i] = (d[i] - sum(L[i][k] * y[k] for k in range(i))) / L[i][i]
    q = sum(v * v for v in y)
    det = 1.0
    for i in range(n):
        det *= L[i][i] ** 2
    return math.exp(-0.5 * q) / math.sqrt((2 * math.pi) ** n * det)


def cov_of(sd, corr):
    n = len(sd)
    return [[sd[i] * sd[j] * (1.0 if i == j else corr[(min(i, j), max(i, j))]) for j in range(n)] for i in range(n)]


def turning(ma, mn, sa, sn):
    va, vn = sa * sa, sn * sn
    if va == vn:
        return None
    return 10 ** ((mn * va - ma * vn) / (va - vn))


def prepare(m, ma, mn, sa, sn, lo, hi):
    c = turning(ma, mn, sa, sn)
    if c is not None:
        if c < 1 and c > lo:
            lo = c
        if c > 1 and c < hi:
            hi = c
    m = min(max(m, lo), hi)
    return math.log10(m)


def gaussian_risk(prior, moms, ma, mn, sa, sn, corr_a, corr_n, limits, lr_lim=(0.05, 20.0)):
    x = [prepare(moms[i], ma[i], mn[i], sa[i], sn[i], *limits[i]) for i in range(len(moms))]
    lr = mvn_density(x, ma, cov_of(sa, corr_a)) / mvn_density(x, mn, cov_of(sn, corr_n))
    lrt = min(max(lr, lr_lim[0]), lr_lim[1])
    return lr, max(1, half_even(1 / ((1 / prior) * lrt)))


def one_lr(x, ma, mn, sa, sn):
    return (sn / sa) * math.exp(-0.5 * ((x - ma) ** 2 / sa ** 2 - (x - mn) ** 2 / sn ** 2))


if __name__ == '__main__':
    print('term risks:', {a: round(odds(term_p(a)), 4) for a in (0, 16, 17, 20, 25, 30, 35, 40, 45, 50, 52)})
    print('T18 term 35:', round(odds(term_p(35) * T18_RATIO), 4))
    print('at sampling 35, 84 d:', round(odds(term_p(35) * ga_ratio(84)), 4),
          '112 d:', round(odds(term_p(35) * ga_ratio(112)), 4))

    # Quadruple model (OsTests 60): AFP, HCG, uE3, Inh.
    ma = [-0.1308, 0.3118, -0.1549, 0.3384]
    sn = [0.1417, 0.2279, 0.1284, 0.2078]
    sa = [0.1416, 0.2397, 0.137, 0.2679]
    cn = {(0, 1): 0.134, (0, 2): 0.247, (1, 2): -0.101, (0, 3): 0.19, (1, 3): 0.423, (2, 3): -0.108}
    ca = {(0, 1): 0.172, (0, 2): -0.029, (1, 2): -0.401, (0, 3): 0.166, (1, 3): 0.415, (2, 3): -0.318}
    t21 = [(0.3, 3.0), (0.2, 5.0), (0.4, 2.5), (0.7, 2.5)]
    for moms in ([0.75, 2.1, 0.7, 1.9], [1.0, 1.0, 1.0, 1.0], [1.2, 0.6, 1.3, 0.8]):
        print('quad', moms, gaussian_risk(250.0, moms, ma, [0] * 4, sa, sn, ca, cn, t21))
        print('  triple', gaussian_risk(250.0, moms[:3], ma[:3], [0] * 3, sa[:3], sn[:3], ca, cn, t21[:3]))
        print('  double', gaussian_risk(250.0, moms[:2], ma[:2], [0] * 2, sa[:2], sn[:2], ca, cn, t21[:2]))
        # one analyte (AFP, test 6) with the set narrowed to 32-bit floats
        a, n_, s_a, s_n = f32(-0.1308), f32(0.0), f32(0.1416), f32(0.1417)
        x = prepare(moms[0], a, n_, s_a, s_n, 0.3, 3.0)
        lr = min(max(one_lr(x, a, n_, s_a, s_n), 0.05), 20.0)
        print('  single', lr, 250.0 / lr, half_even(1 / ((1 / 250.0) * lr)))

    # Extreme MoMs: the ratio reaches its truncation limits.
    print('quad extreme high', gaussian_risk(300.0, [0.3, 5.0, 0.4, 2.5], ma, [0] * 4, sa, sn, ca, cn, t21))
    print('quad extreme low', gaussian_risk(300.0, [3.0, 0.2, 2.5, 0.7], ma, [0] * 4, sa, sn, ca, cn, t21))

    # Densities of the Gaussian library.
    print('identity 3 at mean', mvn_density([0, 0, 0], [0, 0, 0], [[1, 0, 0], [0, 1, 0], [0, 0, 1]]))
    print('diag(4,1) at (2,0)', mvn_density([2, 0], [0, 0], [[4, 0], [0, 1]]))
    cov4 = cov_of(sn, cn)
    print('quad unaffected density at (0.1,-0.2,0.05,0.3)', mvn_density([0.1, -0.2, 0.05, 0.3], [0] * 4, cov4))
    print('determinant of unaffected quad cov', (lambda L: math.prod(L[i][i] ** 2 for i in range(4)))(cholesky(cov4)))

    # Turning point of the edge case: means 0 / 0.3, SDs 0.2 / 0.3.
    print('turning', turning(0.3, 0.0, 0.3, 0.2))

    # NT likelihood ratio (OsTests 50 narrowed to float): NT MoM 1.8 and 0.9,
    # clamped into the T21 AFP range 0.3 .. 3.0 narrowed by the turning point.
    a, n_, s_a, s_n = f32(0.3121055), f32(0.0), f32(0.2313), f32(0.1329)
    c = turning(a, n_, s_a, s_n)
    print('NT set turning point', c)
    for m in (1.8, 0.9, 0.2, 4.0):
        x = prepare(m, a, n_, s_a, s_n, 0.3, 3.0)
        print('NT LR', m, one_lr(x, a, n_, s_a, s_n))

    # Nasal bone: made-up models (K1..K4) for the plain-value test.
    def nb(race, crl, nt, ntmom, k_u, k_a):
        r = 1 if race == 2 else 0
        dnt = nt * (1 - 1 / ntmom)
        p = [100 * math.exp(k[0] + r * k[1] + k[2] * crl + k[3] * dnt) / (1 + math.exp(k[0] + r * k[1] + k[2] * crl + k[3] * dnt)) for k in (k_u, k_a)]
        return p[1] / p[0]
    print('nasal', nb(1, 60.0, 2.4, 1.2, (3.0, 0.5, 0.01, -0.4), (0.2, 0.3, 0.02, -0.9)),
          nb(2, 60.0, 2.4, 1.2, (3.0, 0.5, 0.01, -0.4), (0.2, 0.3, 0.02, -0.9)))

    # NT median of the edge case and of the published curve.
    print('NT median a=.3 b=.01 crl 50', 10 ** 0.8)
    print('published NT median at 45, 60, 84 mm', [10 ** (-1.03 + 0.0314 * c - 0.00022 * c * c) for c in (45, 60, 84)])


def first_trimester_figures():
    """The record of the update-routine tests: FB 2.0, PAPP 0.45, NT 1.6 MoM."""
    fb, papp, nt = 2.0, 0.45, 1.6
    # T21 joint model (OsTests 4), prior 1:200.
    ma = [0.15272, -0.3338, 0.3121055]
    sn = [0.195, 0.2495, 0.1329]
    sa = [0.2069, 0.2802, 0.2313]
    cn = {(0, 1): 0.22, (0, 2): -0.082, (1, 2): -0.056}
    ca = {(0, 1): 0.128, (0, 2): -0.082, (1, 2): -0.151}
    lims = [(0.33, 4.0), (0.2, 2.0), (0.000001, 10.0)]
    lr, n = gaussian_risk(200.0, [fb, papp, nt], ma, [0] * 3, sa, sn, ca, cn, lims)
    print('T21 joint FB PAPP NT', lr, n)
    # Biochemical double test (OsTests 2): FB, PAPP.
    lr2, n2 = gaussian_risk(200.0, [fb, papp], ma[:2], [0] * 2, sa[:2], sn[:2], ca, cn, lims[:2])
    print('T21 double FB PAPP', lr2, n2)
    # Sequential: the double test's risk times the NT ratio of OsTests 50.
    a, n_, s_a, s_n = f32(0.3121055), f32(0.0), f32(0.2313), f32(0.1329)
    x = prepare(nt, a, n_, s_a, s_n, 0.3, 3.0)  # the T21 AFP range
    lrnt = one_lr(x, a, n_, s_a, s_n)
    print('NT ratio', lrnt, 'sequential', half_even((n2 - 1) / lrnt) + 1)
    # T18 joint (OsTests 14), prior 1:2000, no correlations.
    ma18 = [-0.429, -0.5541, 0.2977]
    sn18 = [0.2127, 0.3127, 0.1325]
    sa18 = [0.3259, 0.2309, 0.2943]
    zero = {(0, 1): 0, (0, 2): 0, (1, 2): 0}
    lims18 = [(0.1, 3.0), (0.1, 3.0), (0.1, 3.0)]
    print('T18 joint', gaussian_risk(2000.0, [fb, papp, nt], ma18, [0] * 3, sa18, sn18, zero, zero, lims18))
    print('T18 double', gaussian_risk(2000.0, [fb, papp], ma18[:2], [0] * 2, sa18[:2], sn18[:2], zero, zero, lims18[:2]))
    a, n_, s_a, s_n = f32(0.2977), f32(0.0), f32(0.2943), f32(0.1325)
    x = prepare(nt, a, n_, s_a, s_n, 0.3, 3.0)
    print('NT ratio T18', one_lr(x, a, n_, s_a, s_n))
    # Nasal bone of the fixture: CRL1 62 mm, NT 1.9 mm at MoM 1.6.
    def nb(race, crl, ntmm, ntmom, ku, ka):
        r = 1 if race == 2 else 0
        dnt = ntmm * (1 - 1 / ntmom)
        pr = []
        for k in (ku, ka):
            e = math.exp(k[0] + r * k[1] + k[2] * crl + k[3] * dnt)
            pr.append(100 * e / (1 + e))
        return pr[1] / pr[0]
    lrnb = nb(1, 62.0, 1.9, 1.6, (3.0, 0.5, 0.01, -0.4), (0.2, 0.3, 0.02, -0.9))
    print('nasal LR', lrnb, 'joint with nasal 1', max(1, half_even(n / lrnb)), 'with fixed 0.2', max(1, half_even(n / 0.2)))


def ntd_figures():
    """AFP 2.8 MoM at 112 days, sets of OsTests 22 / 23 (equal SDs 0.2116)."""
    afp = 2.8
    def comp(ma, prior):
        a, s = f32(ma), f32(0.2116)
        x = math.log10(min(max(afp, 0.1), 10.0))  # equal SDs: no turning point
        lr = min(max(one_lr(x, a, 0.0, s, s), 0.02), 50.0)
        return 1 / (prior * lr)
    r1, r2 = comp(0.6466, 0.001), comp(0.5686, 0.0005)
    print('NTD r1', r1, 'r2', r2, 'risk', half_even(1 / (1 / r1 + 1 / r2)), 'second only', half_even(r2))


if __name__ == '__main__':
    first_trimester_figures()
    ntd_figures()


def end_to_end_figures():
    """The two records of the end-to-end tests on the default database.

    Demonstration median lists (OsMedlists, list 1, exp(A + B GA)), the
    published weight regressions (OsWeightRegr, list 1), the published NT
    median curve (OsNTMedians 1), the age constants (OsCalcs 27, 60), the
    risk tests of OsTests (2, 4, 12, 14; 60, 11, 22, 23) and the truncation
    defaults of the settings. Risks at term (RiskAtDelivery 1).
    """
    age_t21 = odds(term_p(35.0))
    age_t18 = odds(term_p(35.0) * T18_RATIO)
    print('E2E age risks', age_t21, age_t18)
    # First trimester, 84 days: FB 50 IU/L, PAPP-A 0.9 IU/L, NT 1.9 mm at CRL 60 mm.
    fb_med = math.exp(5.070989 - 0.01505150 * 84)
    papp_med = math.exp(-4.053298 + 0.05308051 * 84)
    fb, papp = 50.0 / fb_med, 0.9 / papp_med
    nt_med = 10 ** (-1.03 + 0.0314 * 60 - 0.00022 * 60 * 60)
    nt = 1.9 / nt_med
    print('E2E1 medians', fb_med, papp_med, 'MoMs', fb, papp, 'NT median', nt_med, 'NT MoM', nt)
    ma = [0.15272, -0.3338, 0.3121055]
    sn = [0.195, 0.2495, 0.1329]
    sa = [0.2069, 0.2802, 0.2313]
    cn = {(0, 1): 0.22, (0, 2): -0.082, (1, 2): -0.056}
    ca = {(0, 1): 0.128, (0, 2): -0.082, (1, 2): -0.151}
    lims = [(0.33, 4.0), (0.2, 2.0), (0.000001, 10.0)]
    bio = gaussian_risk(age_t21, [fb, papp], ma[:2], [0] * 2, sa[:2], sn[:2], ca, cn, lims[:2])
    comb = gaussian_risk(age_t21, [fb, papp, nt], ma, [0] * 3, sa, sn, ca, cn, lims)
    ma18 = [-0.429, -0.5541, 0.2977]
    sn18 = [0.2127, 0.3127, 0.1325]
    sa18 = [0.3259, 0.2309, 0.2943]
    zero = {(0, 1): 0, (0, 2): 0, (1, 2): 0}
    lims18 = [(0.1, 3.0)] * 3
    bio18 = gaussian_risk(age_t18, [fb, papp], ma18[:2], [0] * 2, sa18[:2], sn18[:2], zero, zero, lims18[:2],
                          (0.05, 20.0))
    comb18 = gaussian_risk(age_t18, [fb, papp, nt], ma18, [0] * 3, sa18, sn18, zero, zero, lims18, (0.05, 20.0))
    print('E2E1 biochem', bio, 'combined', comb, 'T18 biochem', bio18, 'T18 combined', comb18)
    print('E2E1 corresponding age of', comb[1], age_for_risk(comb[1]))

    # Second trimester, 112 days, 64 kg: AFP 30, hCG 60000, uE3 0.7, inhibin A 0.25.
    meds = {'AFP': math.exp(1.401395 + 0.01996599 * 112), 'HCG': math.exp(12.909256 - 0.02321699 * 112),
            'UE3': math.exp(-3.181614 + 0.02840727 * 112), 'Inh': math.exp(-1.931162 + 0.00142148 * 112)}
    vals = {'AFP': 30.0, 'HCG': 60000.0, 'UE3': 0.7, 'Inh': 0.25}
    moms = {k: vals[k] / meds[k] for k in vals}
    regr = {'AFP': (0.2452, 54.0555), 'HCG': (0.6189, 32.5776), 'UE3': (0.7474, 19.8874)}
    corr = {k: moms[k] / (regr[k][0] + regr[k][1] / 64.0) if k in regr else moms[k] for k in moms}
    print('E2E2 medians', meds)
    print('E2E2 MoMs', moms)
    print('E2E2 corrected', corr)
    x = [corr['AFP'], corr['HCG'], corr['UE3'], corr['Inh']]
    qma = [-0.1308, 0.3118, -0.1549, 0.3384]
    qsn = [0.1417, 0.2279, 0.1284, 0.2078]
    qsa = [0.1416, 0.2397, 0.137, 0.2679]
    qcn = {(0, 1): 0.134, (0, 2): 0.247, (1, 2): -0.101, (0, 3): 0.19, (1, 3): 0.423, (2, 3): -0.108}
    qca = {(0, 1): 0.172, (0, 2): -0.029, (1, 2): -0.401, (0, 3): 0.166, (1, 3): 0.415, (2, 3): -0.318}
    t21 = [(0.3, 3.0), (0.2, 5.0), (0.4, 2.5), (0.7, 2.5)]
    quad = gaussian_risk(age_t21, x, qma, [0] * 4, qsa, qsn, qca, qcn, t21)
    tma = [-0.1871, -0.4437, -0.3665]
    tsn = [0.1688, 0.2401, 0.1391]
    tsa = [0.198, 0.3772, 0.2938]
    tcn = {(0, 1): 0.086, (0, 2): 0.246, (1, 2): -0.212}
    tca = {(0, 1): 0.061, (0, 2): 0.247, (1, 2): 0.094}
    t18 = [(0.33, 2.0), (0.2, 2.5), (0.4, 1.5)]
    triple18 = gaussian_risk(age_t18, x[:3], tma, [0] * 3, tsa, tsn, tca, tcn, t18)
    print('E2E2 quadruple', quad, 'T18 triple', triple18, 'corresponding age', age_for_risk(quad[1]))
    # NTD, the laboratory's rows of the test: priors 0.001 / 0.0005 (OsCalcs
    # 35, 36), affected means -0.1 + 0.002 GA and -0.15 + 0.002 GA (56, 58).
    afp = corr['AFP']
    def comp(mean, prior):
        a, s = f32(mean), f32(0.2116)
        xx = math.log10(min(max(afp, 0.1), 10.0))
        lr = min(max(one_lr(xx, a, 0.0, s, s), 0.02), 50.0)
        return 1 / (prior * lr)
    r1, r2 = comp(-0.1 + 0.002 * 112, 0.001), comp(-0.15 + 0.002 * 112, 0.0005)
    print('E2E2 NTD', r1, r2, half_even(1 / (1 / r1 + 1 / r2)))


def age_for_risk(n):
    f = lambda a: odds(term_p(a))
    age = 21
    while n < f(age) and age <= 50:
        age += 1
    cand = [age - 1, age, age - 0.5]
    d = [abs(half_even(f(c)) - n) for c in cand]
    return cand[d.index(min(d))]


if __name__ == '__main__':
    end_to_end_figures()
