// How fast the WebAssembly module is in Node: ns per point for each export,
// called once per point from JavaScript as a host calls it, and through the
// batch library's portable (scalar) and SIMD128 kernels, 4096 points per
// call: the points, parameters and call size of the native benchmark
// (bench/batch_bench.cpp), so that its "batch sse2" column compares directly.
// The fastest of five repetitions stands for each. Not a test.
//
// usage: node bench/wasm_values.mjs [EXPORT...]   (after scripts/test-wasm.sh built the module)
import { performance } from 'node:perf_hooks';

import { EXPORTS, ISA, loadZembra } from '../tests/wasm/zembra_module.mjs';

const POINTS = 4096;
const REPETITIONS = 5;
const MIN_SECONDS = 0.2; // per repetition
// Off the shortcut values, so that every model a blend names runs (as natively).
const PARAMETERS = { FMeta4: [0.3, 0.6] };
const parametersOf = (entry) =>
  (PARAMETERS[entry.name] ?? (entry.parameterCount ? [0.5, 0] : [0, 0]));

const zembra = await loadZembra();
const module = zembra.module;

// The same kind of sample as natively: uniform in [-1.1, 1.1] (another generator).
let state = 1;
const random = () => ((state = (state * 48271) % 2147483647) / 2147483647);
const coordinates = Array.from({ length: 3 * POINTS }, () => random() * 2.2 - 1.1);

// The fastest ns per point over the repetitions of `run`, which evaluates POINTS points.
function nsPerPoint(run) {
  run(); // warm up: compile the module's code and JavaScript's
  let best = Infinity;
  for (let r = 0; r < REPETITIONS; ++r) {
    let calls = 0;
    const start = performance.now();
    let elapsed = 0;
    do {
      run();
      ++calls;
      elapsed = performance.now() - start;
    } while (elapsed < MIN_SECONDS * 1000);
    best = Math.min(best, (elapsed * 1e6) / (calls * POINTS));
  }
  return best;
}

// Buffers in the module's memory, filled once; the batch calls reuse them.
const x = module._malloc(POINTS * 8), y = module._malloc(POINTS * 8), z = module._malloc(POINTS * 8);
const out = module._malloc(POINTS * 8), parameters = module._malloc(16);
for (let i = 0; i < POINTS; ++i) {
  module.HEAPF64[x / 8 + i] = coordinates[3 * i];
  module.HEAPF64[y / 8 + i] = coordinates[3 * i + 1];
  module.HEAPF64[z / 8 + i] = coordinates[3 * i + 2];
}

function scalarRun(entry) {
  const values = parametersOf(entry);
  return () => {
    let sum = 0;
    for (let i = 0; i < POINTS; ++i) {
      sum += zembra.callExport(entry, values, coordinates[3 * i], coordinates[3 * i + 1],
        coordinates[3 * i + 2]);
    }
    return sum;
  };
}

function batchRun(entry, isa) {
  return () => {
    zembra.forceIsa(isa);
    module.HEAPF64.set(parametersOf(entry), parameters / 8);
    module._zembra_batch_evaluate(entry.id, parameters, 2, POINTS, x, y, z, out);
  };
}

const chosen = process.argv.slice(2);
const entries = EXPORTS.filter((entry) => chosen.length === 0 || chosen.includes(entry.name));
console.log(`Node ${process.version}, ${POINTS} points per call, fastest of ${REPETITIONS}`);
console.log('\nns per point:\n');
console.log('| export | scalar export from JS | batch portable | batch simd128 | simd128 speed-up |');
console.log('|---|---|---|---|---|');
for (const entry of entries) {
  const scalar = nsPerPoint(scalarRun(entry));
  const portable = nsPerPoint(batchRun(entry, ISA.PORTABLE));
  const simd128 = nsPerPoint(batchRun(entry, ISA.WASM_SIMD128));
  console.log(`| ${entry.name} | ${scalar.toFixed(1)} | ${portable.toFixed(1)} | ` +
    `${simd128.toFixed(1)} | ${(portable / simd128).toFixed(2)} |`);
}
zembra.forceIsa(ISA.AUTO);
