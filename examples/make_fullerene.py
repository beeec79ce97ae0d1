#!/usr/bin/env python3
"""Writes the bundled example: a xenon atom inside a C60 fullerene.

The 60 carbon atoms are the vertices of a truncated icosahedron scaled to a
C-C bond length of 1.44 A, centred on the origin; the xenon atom sits at the
centre. A clipping sphere of radius 3.0 A about the centre lies inside the
carbon shell, so the outline stays in the cavity and never reaches the space
outside the cage. The control file asks for all three views in automatic mode.
"""
import itertools, math, os

phi = (1 + 5 ** 0.5) / 2
base = [(0, 1, 3 * phi), (1, 2 + phi, 2 * phi), (phi, 2, phi ** 3)]
points = set()
for p in base:
    for signs in itertools.product((1, -1), repeat=3):
        q = tuple(c * s for c, s in zip(p, signs))
        for k in range(3):  # even (cyclic) permutations
            points.add(tuple(round(q[(i + k) % 3], 9) for i in range(3)))
scale = 1.44 / 2.0  # edge length 2 in these coordinates
atoms = sorted(tuple(c * scale for c in p) for p in points)
assert len(atoms) == 60

bonds = [(i + 1, j + 1) for i in range(60) for j in range(i + 1, 60)
         if abs(math.dist(atoms[i], atoms[j]) - 1.44) < 1e-6]
assert len(bonds) == 90

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fullerene')
with open(os.path.join(here, 'ovira.dat'), 'w') as f:
    f.write('%-6s%4d%10.5f%10.5f%10.5f%10.5f\n' % ('SPHERE', 0, 0.0, 0.0, 0.0, 3.0))
    for n, (x, y, z) in enumerate(atoms, 1):
        f.write('%-6s%4d%10.5f%10.5f%10.5f\n' % ('C%d' % n, 1, x, y, z))
    f.write('%-6s%4d%10.5f%10.5f%10.5f\n' % ('XE1', 2, 0.0, 0.0, 0.0))

with open(os.path.join(here, 'ovira.cnt'), 'w') as f:
    f.write('# ovira example: the cavity of C60 around a xenon atom\n')
    f.write('Xe inside C60 fullerene\n')
    f.write('# views fixed  area  draw  list guestc  used bonds guests\n')
    f.write(''.join('%7d' % v for v in (0, 0, 1, 1, 0, 0, 0, len(bonds), 1)) + '\n')
    f.write('# scale marker  pen1  pen2  pen3  pen4\n')
    f.write('%7.3f%7.3f%7d%7d%7d%7d\n' % (1.0, 0.3, 0, 0, 0, 0))
    f.write('# bonds, five pairs a line\n')
    for k in range(0, len(bonds), 5):
        f.write(''.join('%7d%7d' % b for b in bonds[k:k + 5]) + '\n')
    f.write('# guest atom\n')
    f.write('%7d\n' % 61)
    f.write('# radius of type 1 (carbon) and type 2 (xenon)\n')
    f.write('%7.3f%7.3f\n' % (1.70, 2.16))
    f.write('#  XMIN   XMAX   YMIN   YMAX   ZMIN   ZMAX    DIV\n')
    f.write(''.join('%7.3f' % v for v in (0, 0, 0, 0, 0, 0, 0.1)) + '\n')
