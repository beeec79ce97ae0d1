#!/usr/bin/env python3
"""Writes the second bundled example: a potassium ion in 18-crown-6.

The crown ether is built from standard geometry in the D3d conformation it
takes around K+: the six oxygen atoms alternate above and below the mean
plane, K-O 2.80 A, O-C 1.42 A, C-C 1.50 A, C-O-C 112 degrees, O-C-C 109
degrees, C-H 1.09 A with H-C-H 109.5 degrees. The ion sits at the origin
and the mean plane is z = 0.

The ring is open above and below, so the void has no wall there: the run
uses a fixed box and a clipping sphere of radius 2.80 A about the ion, the
sphere through the oxygen centres. The void is the part of that sphere
outside every atom of the crown. Radii (A): C 1.70, O 1.52, H 1.20 (van der
Waals), K+ 1.38 (ionic; only drawn, a guest does not block).
"""
import math, os

K_O, O_C, C_C, C_H = 2.80, 1.42, 1.50, 1.09
C_O_C, O_C_C, H_C_H = 112.0, 109.0, 109.5


def cyl(r, phi, z):
    return (r * math.cos(phi), r * math.sin(phi), z)


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def scale(a, s):
    return tuple(x * s for x in a)


def unit(a):
    return scale(a, 1.0 / math.hypot(*a))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def angle(a, b, c):
    u, v = unit(sub(a, b)), unit(sub(c, b))
    return math.degrees(math.acos(sum(x * y for x, y in zip(u, v))))


def torsion(a, b, c, d):
    b1, b2, b3 = sub(b, a), sub(c, b), sub(d, c)
    n1, n2 = cross(b1, b2), cross(b2, b3)
    m = cross(n1, unit(b2))
    return math.degrees(math.atan2(sum(x * y for x, y in zip(m, n2)),
                                   sum(x * y for x, y in zip(n1, n2))))


# One O-CH2-CH2-O bridge fixes the ring: O0 at angle 0 and height +h, Ca
# at (rc, phi, zc); the two-fold axis at 30 degrees gives Cb and O1, the
# mirror plane through O0 gives the carbon of the neighbouring bridge.
def bridge(p):
    ro, h, rc, phi, zc = p
    o0 = cyl(ro, 0.0, h)
    ca = cyl(rc, phi, zc)
    cb = cyl(rc, math.radians(60.0) - phi, -zc)
    mirrored = cyl(rc, -phi, zc)
    return o0, ca, cb, mirrored


def residuals(p):
    ro, h = p[0], p[1]
    o0, ca, cb, mirrored = bridge(p)
    return [math.hypot(ro, h) - K_O, math.dist(o0, ca) - O_C, math.dist(ca, cb) - C_C,
            (angle(mirrored, o0, ca) - C_O_C) / 60.0, (angle(o0, ca, cb) - O_C_C) / 60.0]


def solve(p):
    """Newton's method with a numerical Jacobian: five equations, five unknowns."""
    for _ in range(50):
        f = residuals(p)
        if max(abs(x) for x in f) < 1e-12:
            return p
        jac = []
        for j in range(5):
            q = list(p)
            q[j] += 1e-7
            jac.append([(a - b) / 1e-7 for a, b in zip(residuals(q), f)])
        # Gaussian elimination on J^T (columns are the derivatives).
        a = [[jac[j][i] for j in range(5)] + [-f[i]] for i in range(5)]
        for c in range(5):
            pivot = max(range(c, 5), key=lambda r: abs(a[r][c]))
            a[c], a[pivot] = a[pivot], a[c]
            for r in range(5):
                if r != c:
                    k = a[r][c] / a[c][c]
                    a[r] = [x - k * y for x, y in zip(a[r], a[c])]
        p = [x + a[i][5] / a[i][i] for i, x in enumerate(p)]
    raise SystemExit('the ring geometry did not converge')


ro, h, rc, phi, zc = solve([2.79, 0.25, 3.6, math.radians(20.0), -0.4])

# The ring in order O C C O C C ..., applying the three-fold rotation.
ring = []
for k in range(3):
    turn = math.radians(120.0 * k)
    for point in [cyl(ro, 0.0, h), cyl(rc, phi, zc), cyl(rc, math.radians(60) - phi, -zc),
                  cyl(ro, math.radians(60), -h), cyl(rc, math.radians(60) + phi, -zc),
                  cyl(rc, math.radians(120) - phi, zc)]:
        x, y, z = point
        ring.append((x * math.cos(turn) - y * math.sin(turn),
                     x * math.sin(turn) + y * math.cos(turn), z))
names = ['O' if k % 3 == 0 else 'C' for k in range(18)]

o0, c1, c2, o3, c5 = ring[0], ring[1], ring[2], ring[3], ring[17]
assert abs(torsion(o0, c1, c2, o3)) > 55 and abs(torsion(c5, o0, c1, c2)) > 160, 'not D3d'

# Two hydrogens on every carbon, in the plane that bisects its two bonds.
hydrogens = []
half = math.radians(H_C_H / 2.0)
for k, name in enumerate(names):
    if name == 'C':
        c, a, b = ring[k], ring[k - 1], ring[(k + 1) % 18]
        outward = unit(add(unit(sub(c, a)), unit(sub(c, b))))
        normal = unit(cross(sub(a, c), sub(b, c)))
        for sign in (1, -1):
            direction = add(scale(outward, math.cos(half)), scale(normal, sign * math.sin(half)))
            hydrogens.append((k, add(c, scale(direction, C_H))))

# Atom numbers: ring atoms 1-18 (O1 C2 C3 O4 ...), hydrogens 19-42, K 43.
atoms = []  # name, type, position
serial = {'O': 0, 'C': 0, 'H': 0}
for name, point in zip(names, ring):
    serial[name] += 1
    atoms.append(('%s%d' % (name, serial[name]), 2 if name == 'O' else 1, point))
bonds = [(k + 1, (k + 1) % 18 + 1) for k in range(18)]
for n, (carbon, point) in enumerate(hydrogens):
    atoms.append(('H%d' % (n + 1), 3, point))
    bonds.append((carbon + 1, len(atoms)))
atoms.append(('K1', 4, (0.0, 0.0, 0.0)))
oxygens = [k + 1 for k in range(18) if names[k] == 'O']
guest = len(atoms)

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'crown')
os.makedirs(here, exist_ok=True)
with open(os.path.join(here, 'ovira.dat'), 'w') as f:
    # Keyword lines use the atom line's columns: name 1-6, numbers from 11.
    f.write('%-6s%4d%10.5f%10.5f%10.5f%10.5f\n' % ('SPHERE', 0, 0.0, 0.0, 0.0, K_O))
    for name, kind, (x, y, z) in atoms:
        f.write('%-6s%4d%10.5f%10.5f%10.5f\n' % (name, kind, x, y, z))

with open(os.path.join(here, 'ovira.cnt'), 'w') as f:
    f.write('# ovira example: the void about K+ in 18-crown-6 (made by make_crown.py)\n')
    f.write('K+ in 18-crown-6\n')
    f.write('# views fixed  area  draw  list guestc  used bonds guests\n')
    f.write(''.join('%7d' % v for v in (3, 1, 1, 1, 0, 0, len(oxygens), len(bonds), 1)) + '\n')
    f.write('# scale marker  pen1  pen2  pen3  pen4\n')
    f.write('%7.3f%7.3f%7d%7d%7d%7d\n' % (1.0, 0.3, 0, 0, 0, 0))
    f.write('# used atoms: the six oxygen atoms, marked in the drawing\n')
    f.write(''.join('%7d' % n for n in oxygens) + '\n')
    f.write('# bonds, five pairs a line: the ring, then C-H\n')
    for k in range(0, len(bonds), 5):
        f.write(''.join('%7d%7d' % b for b in bonds[k:k + 5]) + '\n')
    f.write('# guest atom: K+\n')
    f.write('%7d\n' % guest)
    f.write('# radius of type 1 (C), 2 (O), 3 (H), 4 (K+)\n')
    f.write('%7.3f%7.3f%7.3f%7.3f\n' % (1.70, 1.52, 1.20, 1.38))
    f.write('# fixed box about the ion, wider than the clipping sphere; step 0.1\n')
    f.write('#  XMIN   XMAX   YMIN   YMAX   ZMIN   ZMAX    DIV\n')
    f.write(''.join('%7.3f' % v for v in (-3, 3, -3, 3, -3, 3, 0.1)) + '\n')

print('O at r = %.3f, z = +-%.3f; C at r = %.3f, z = +-%.3f' % (ro, h, rc, abs(zc)))
print('torsions O-C-C-O %.1f, C-O-C-C %.1f' % (torsion(o0, c1, c2, o3), torsion(c5, o0, c1, c2)))
