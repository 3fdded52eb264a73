// The batch library's enclosures and gradients in WebAssembly: for every
// export, runs of every length from 0 to 25 and one long run, through the
// SIMD128 kernel and the portable one. Both kernels give the same bits
// (lo and hi; value and all three derivatives; the native tests hold the
// lanes to the scalar Interval and Dual on each x86 instruction set); every
// enclosure holds the scalar export's value at the box's corners and at
// random points inside it; every value has the scalar export's bits. Boxes
// and points include degenerate, huge, subnormal, infinite and NaN ends, so
// that a lane's NaN or padding can be seen if it leaks into its neighbours.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  BATCH_OK, EXPORTS, ISA, hexBits, loadZembra, randomSource, sameResult,
} from './zembra_module.mjs';

const zembra = await loadZembra();
const LENGTHS = [...Array(26).keys(), 401];
const SEED = 20261226;
const KERNELS = [ISA.WASM_SIMD128, ISA.PORTABLE];

const SPECIAL = [0, -0, Infinity, -Infinity, NaN, 1e300, -1e300, 5e-324, -2.5e-310, 2 ** 500];

function end(random) {
  if (random() < 0.05) return SPECIAL[Math.floor(random() * SPECIAL.length)];
  return random() * 2.6 - 1.3;
}

// An axis of a box: a point, a width from 1e-9 to 0.3, or two unrelated ends.
function side(random) {
  const a = end(random);
  const kind = random();
  const b = kind < 0.25 ? a : kind < 0.75 ? a + 10 ** (-9 + 8.5 * random()) : end(random);
  return b < a ? [b, a] : [a, b];
}

function parameters(entry, random) {
  return [random() * 1.5 - 0.25, random() * 1.5 - 0.25].slice(0, entry.parameterCount);
}

// The call through each kernel; the results of the first, after checking
// that the others' are the same bits.
function throughBothKernels(call, flatten, what, failures) {
  const results = KERNELS.map((isa) => {
    assert.equal(zembra.forceIsa(isa), BATCH_OK);
    const result = call();
    assert.equal(result.status, BATCH_OK, what);
    return flatten(result);
  });
  zembra.forceIsa(ISA.AUTO);
  results[0].forEach((value, i) => {
    if (!sameResult(results[1][i], value)) {
      failures.push(`${what}: element ${i} is ${hexBits(value)} (simd128), ` +
        `${hexBits(results[1][i])} (portable)`);
    }
  });
  return results[0];
}

test('enclosures: both kernels the same bits, each holding the export on its box', (t) => {
  const random = randomSource(SEED);
  const failures = [];
  let boxes = 0;
  for (const entry of EXPORTS) {
    for (const n of LENGTHS) {
      const p = parameters(entry, random);
      const callParameters = [p[0] ?? 0, p[1] ?? 0];
      const run = Array.from({ length: n }, () => [side(random), side(random), side(random)]);
      const what = `${entry.name} n=${n} t=${p.map(hexBits)}`;
      const flat = throughBothKernels(() => zembra.enclose(entry, p, run),
        (result) => result.ranges.flat(), what, failures);
      run.forEach((box, i) => {
        ++boxes;
        const [lo, hi] = [flat[2 * i], flat[2 * i + 1]];
        for (let k = 0; k < 6; ++k) {
          // Corners first (k < 2: all low ends, all high ends), then random points.
          const point = box.map(([a, b]) => (k === 0 ? a : k === 1 ? b : a + (b - a) * random()));
          if (point.some((c, axis) => !(box[axis][0] <= c && c <= box[axis][1]))) continue;
          const value = zembra.callExport(entry, callParameters, ...point);
          if (Number.isNaN(value) || (lo <= value && value <= hi)) continue;
          failures.push(`${what} box ${i} ${JSON.stringify(box)}: ${value} outside [${lo}, ${hi}]`);
        }
      });
    }
  }
  t.diagnostic(`${boxes} boxes (seed ${SEED})`);
  assert.deepEqual(failures.slice(0, 20), [], `${failures.length} faults`);
});

test('gradients: both kernels the same bits, values those of the scalar exports', (t) => {
  const random = randomSource(SEED + 1);
  const failures = [];
  let points = 0;
  for (const entry of EXPORTS) {
    for (const n of LENGTHS) {
      const p = parameters(entry, random);
      const callParameters = [p[0] ?? 0, p[1] ?? 0];
      const run = Array.from({ length: n }, () => [end(random), end(random), end(random)]);
      const what = `${entry.name} n=${n} t=${p.map(hexBits)}`;
      const flat = throughBothKernels(
        () => zembra.valueAndGradient(entry, p, ...[0, 1, 2].map((a) => run.map((q) => q[a]))),
        (result) => result.gradients.flatMap((g) => [...g]), what, failures);
      run.forEach((point, i) => {
        ++points;
        const scalar = zembra.callExport(entry, callParameters, ...point);
        if (!sameResult(flat[4 * i], scalar)) {
          failures.push(`${what} point ${i} (${point.map(hexBits)}): value ` +
            `${hexBits(flat[4 * i])}, scalar ${hexBits(scalar)}`);
        }
      });
    }
  }
  t.diagnostic(`${points} points (seed ${SEED + 1})`);
  assert.deepEqual(failures.slice(0, 20), [], `${failures.length} faults`);
});
