// The batch library's lanes in WebAssembly against the module's scalar
// exports: random runs of every length from 0 to 25 points and one long run,
// for every export with random parameters (the shortcut values 0 and 1, -0
// and values outside [0, 1] among them), in both layouts (separate x, y, z
// arrays and Point3 arrays), through the SIMD128 kernel and the portable one.
// Every value must have the scalar export's bits (any NaN for a NaN). A few
// points are infinite, NaN, huge or subnormal, so that a lane's NaN or
// padding can be seen if it leaks into its neighbours. The grid sampler, on
// the calling thread here, gives the scalar exports' values at its points.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  BATCH_OK, BATCH_UNSUPPORTED_ISA, EXPORTS, ISA, hexBits, loadZembra, randomSource, sameResult,
} from './zembra_module.mjs';

const zembra = await loadZembra();
const LENGTHS = [...Array(26).keys(), 1001];
const SEED = 20261222;

const SPECIAL = [0, -0, Infinity, -Infinity, NaN, 1e300, -1e300, 5e-324, -2.5e-310];

function coordinate(random) {
  if (random() < 0.03) return SPECIAL[Math.floor(random() * SPECIAL.length)];
  return random() * 2.6 - 1.3;
}

function parameter(random) {
  const draw = random();
  if (draw < 0.15) return 0;
  if (draw < 0.25) return 1;
  if (draw < 0.3) return -0;
  return random() * 1.5 - 0.25;
}

test('SIMD128 is the automatic choice, and the portable kernel can be forced', () => {
  assert.equal(zembra.forceIsa(ISA.AUTO), BATCH_OK);
  assert.equal(zembra.isaName(zembra.activeIsa()), 'simd128');
  assert.equal(zembra.forceIsa(ISA.PORTABLE), BATCH_OK);
  assert.equal(zembra.activeIsa(), ISA.PORTABLE);
  for (const isa of [ISA.SSE2, ISA.AVX2, ISA.AVX512]) {
    assert.equal(zembra.forceIsa(isa), BATCH_UNSUPPORTED_ISA, zembra.isaName(isa));
  }
  assert.equal(zembra.activeIsa(), ISA.PORTABLE);
  assert.equal(zembra.forceIsa(ISA.AUTO), BATCH_OK);
  assert.equal(zembra.activeIsa(), ISA.WASM_SIMD128);
});

for (const isa of [ISA.WASM_SIMD128, ISA.PORTABLE]) {
  test(`random runs through the ${zembra.isaName(isa)} kernel equal the scalar exports`, (t) => {
    assert.equal(zembra.forceIsa(isa), BATCH_OK);
    t.after(() => zembra.forceIsa(ISA.AUTO));
    const random = randomSource(SEED);
    const failures = [];
    let runs = 0;
    let values = 0;
    for (const entry of EXPORTS) {
      for (const n of LENGTHS) {
        const parameters = [parameter(random), parameter(random)].slice(0, entry.parameterCount);
        const callParameters = [parameters[0] ?? 0, parameters[1] ?? 0];
        const points = Array.from({ length: n }, () =>
          [coordinate(random), coordinate(random), coordinate(random)]);
        const scalar = points.map(([x, y, z]) => zembra.callExport(entry, callParameters, x, y, z));
        const layouts = {
          arrays: zembra.evaluate(entry, parameters, points.map((p) => p[0]),
            points.map((p) => p[1]), points.map((p) => p[2])),
          points: zembra.evaluatePoints(entry, parameters, points),
        };
        for (const [layout, result] of Object.entries(layouts)) {
          assert.equal(result.status, BATCH_OK, `${entry.name} ${layout} n=${n}`);
          ++runs;
          for (let i = 0; i < n; ++i) {
            ++values;
            if (sameResult(result.values[i], scalar[i])) continue;
            failures.push(`${entry.name} ${layout} n=${n} t=${parameters.map(hexBits)} ` +
              `point ${i} (${points[i].map(hexBits)}): ${hexBits(result.values[i])}, ` +
              `scalar ${hexBits(scalar[i])}`);
          }
        }
      }
    }
    t.diagnostic(`${runs} runs, ${values - failures.length} of ${values} values ` +
      `equal the scalar exports (seed ${SEED})`);
    assert.deepEqual(failures.slice(0, 20), [], `${failures.length} values differ`);
  });
}

test('the grid sampler gives the scalar exports at its points, on both kernels', () => {
  // 9 x 8 x 8 = 576 points: more than one block of 512, and an odd row length.
  const counts = [9, 8, 8];
  const lo = [-1.1, -0.9, -1.2];
  const hi = [1.05, 1.2, 0.95];
  const failures = [];
  for (const entry of EXPORTS) {
    const parameters = [0.375, 0.625].slice(0, entry.parameterCount);
    const callParameters = [0.375, 0.625];
    for (const isa of [ISA.WASM_SIMD128, ISA.PORTABLE]) {
      assert.equal(zembra.forceIsa(isa), BATCH_OK);
      const { status, values } = zembra.sampleGrid(entry, parameters, lo, hi, counts);
      assert.equal(status, BATCH_OK);
      let index = 0;
      for (let k = 0; k < counts[2]; ++k) {
        for (let j = 0; j < counts[1]; ++j) {
          for (let i = 0; i < counts[0]; ++i, ++index) {
            const [x, y, z] = [i, j, k].map((c, axis) =>
              zembra.gridCoordinate(lo[axis], hi[axis], c, counts[axis]));
            const scalar = zembra.callExport(entry, callParameters, x, y, z);
            if (!sameResult(values[index], scalar)) {
              failures.push(`${entry.name} ${zembra.isaName(isa)} (${i}, ${j}, ${k}): ` +
                `${hexBits(values[index])}, scalar ${hexBits(scalar)}`);
            }
          }
        }
      }
    }
  }
  zembra.forceIsa(ISA.AUTO);
  assert.deepEqual(failures.slice(0, 20), [], `${failures.length} values differ`);
});
