// The WebAssembly module as the Node tests and the benchmark use it: loading
// build/wasm/zembra.js (or $ZEMBRA_WASM_MODULE), calling the scalar exports
// as a host does (a Point3 and a HostShapeRecord in the module's memory), the
// batch entry points, and the shared table's C99 hex doubles, read exactly.
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repositoryRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const modulePath =
  process.env.ZEMBRA_WASM_MODULE ?? resolve(repositoryRoot, 'build/wasm/zembra.js');

/** The native zembra command the module's files and pictures are compared with. */
export const nativeTool =
  process.env.ZEMBRA_NATIVE_TOOL ?? resolve(repositoryRoot, 'build/release/tools/zembra/zembra');
/** A test's `skip` option: false, or why the comparison cannot run. */
export const withoutNativeTool = existsSync(nativeTool)
  ? false
  : `no native zembra command at ${nativeTool}: build the release preset first`;

/** The eleven exports in ordinal order (the batch ids), with the parameters each reads. */
export const EXPORTS = [
  ['FMeta2CL', 1], ['FMeta2CN', 1], ['FMeta2CR', 1], ['FMeta2NL', 1], ['FMeta2NR', 1],
  ['FMeta2RL', 1], ['FMeta4', 2], ['FNihon', 0], ['FOct', 0], ['FRob_let', 0], ['FRobot', 0],
].map(([name, parameterCount], index) => ({ name, parameterCount, id: index + 1 }));

/** The batch library's instruction sets and status codes (include/zembra/batch.h). */
export const ISA = { AUTO: 0, PORTABLE: 1, SSE2: 2, AVX2: 3, AVX512: 4, WASM_SIMD128: 5 };
export const BATCH_OK = 0;
export const BATCH_UNSUPPORTED_ISA = -5;

const POINT3_BYTES = 24;
const RECORD_BYTES = 28; // 24 bytes of the host's own, then the 4-byte parameters pointer

/** Loads the module; resolves to a Zembra. */
export async function loadZembra() {
  const require = createRequire(import.meta.url);
  const createZembraModule = require(modulePath);
  return new Zembra(await createZembraModule());
}

/** Loads the module; resolves to the viewer's binding of the toolkit (web/src/engine.js). */
export async function loadEngine() {
  const { ZembraEngine } = await import('../../web/src/engine.js');
  const require = createRequire(import.meta.url);
  return new ZembraEngine(await require(modulePath)());
}

/** The module's binary, decoded from the base64 data URL inside the single-file module. */
export function moduleBinary() {
  const text = readFileSync(modulePath, 'latin1');
  const match = /data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/.exec(text);
  if (!match) throw new Error(`${modulePath} holds no embedded WebAssembly binary`);
  return Buffer.from(match[1], 'base64');
}

export class Zembra {
  constructor(module) {
    this.module = module;
    // The scalar calls' point, record and parameters, allocated once.
    this.point = module._malloc(POINT3_BYTES);
    this.record = module._malloc(RECORD_BYTES);
    this.parameters = module._malloc(16);
    this.#view().setUint32(this.record + 24, this.parameters, true);
  }

  // Views are taken anew for each use: growing the memory replaces its buffer.
  #f64() {
    return this.module.HEAPF64;
  }
  #view() {
    return new DataView(this.module.HEAPU8.buffer);
  }

  /** The scalar export at (x, y, z): plain models with a null record, morphs with parameters. */
  callExport(entry, parameters, x, y, z) {
    const heap = this.#f64();
    heap.set([x, y, z], this.point / 8);
    heap.set([parameters[0], parameters[1]], this.parameters / 8);
    const record = entry.parameterCount === 0 ? 0 : this.record;
    return this.module[`_${entry.name}`](record, this.point);
  }

  /** zembra_batch_evaluate over separate x, y, z arrays; resolves the status and the values. */
  evaluate(entry, parameters, xs, ys, zs) {
    const n = xs.length;
    const blocks = [this.#copyIn(parameters), this.#copyIn(xs), this.#copyIn(ys), this.#copyIn(zs)];
    const out = this.module._malloc(Math.max(n, 1) * 8);
    const status = this.module._zembra_batch_evaluate(
      entry.id, blocks[0], parameters.length, n, blocks[1], blocks[2], blocks[3], out);
    return this.#finish(status, out, n, blocks);
  }

  /** zembra_batch_evaluate_points over Point3s given as [x, y, z] triples. */
  evaluatePoints(entry, parameters, points) {
    const n = points.length;
    const blocks = [this.#copyIn(parameters), this.#copyIn(points.flat())];
    const out = this.module._malloc(Math.max(n, 1) * 8);
    const status = this.module._zembra_batch_evaluate_points(
      entry.id, blocks[0], parameters.length, n, blocks[1], out);
    return this.#finish(status, out, n, blocks);
  }

  /**
   * zembra_batch_enclose over boxes given as [[xlo, xhi], [ylo, yhi], [zlo, zhi]]; resolves the
   * status and the enclosures as [lo, hi] pairs.
   */
  enclose(entry, parameters, boxes) {
    const n = boxes.length;
    const blocks = [this.#copyIn(parameters),
      ...[0, 1, 2].map((axis) => this.#copyIn(boxes.flatMap((box) => box[axis])))];
    const out = this.module._malloc(Math.max(n, 1) * 16);
    const status = this.module._zembra_batch_enclose(
      entry.id, blocks[0], parameters.length, n, blocks[1], blocks[2], blocks[3], out);
    const { values } = this.#finish(status, out, 2 * n, blocks);
    const ranges = Array.from({ length: n }, (_, i) => [values[2 * i], values[2 * i + 1]]);
    return { status, ranges };
  }

  /**
   * zembra_batch_value_and_gradient over separate x, y, z arrays; resolves the status and
   * [value, dx, dy, dz] per point.
   */
  valueAndGradient(entry, parameters, xs, ys, zs) {
    const n = xs.length;
    const blocks = [this.#copyIn(parameters), this.#copyIn(xs), this.#copyIn(ys), this.#copyIn(zs)];
    const out = this.module._malloc(Math.max(n, 1) * 32);
    const status = this.module._zembra_batch_value_and_gradient(
      entry.id, blocks[0], parameters.length, n, blocks[1], blocks[2], blocks[3], out);
    const { values } = this.#finish(status, out, 4 * n, blocks);
    const gradients = Array.from({ length: n }, (_, i) => values.slice(4 * i, 4 * i + 4));
    return { status, gradients };
  }

  /** zembra_batch_sample_grid over the box [lo, hi] with counts [nx, ny, nz], x fastest. */
  sampleGrid(entry, parameters, lo, hi, counts) {
    const n = counts[0] * counts[1] * counts[2];
    const blocks = [this.#copyIn(parameters), this.#copyIn(lo), this.#copyIn(hi)];
    const out = this.module._malloc(Math.max(n, 1) * 8);
    const status = this.module._zembra_batch_sample_grid(
      entry.id, blocks[0], parameters.length, blocks[1], blocks[2], ...counts, 1, out);
    return this.#finish(status, out, n, blocks);
  }

  /** The coordinate of grid index i of n along the axis from lo to hi. */
  gridCoordinate(lo, hi, i, n) {
    return this.module._zembra_batch_grid_coordinate(lo, hi, i, n);
  }

  forceIsa(isa) {
    return this.module._zembra_batch_force_isa(isa);
  }
  activeIsa() {
    return this.module._zembra_batch_active_isa();
  }
  isaName(isa) {
    return this.module.UTF8ToString(this.module._zembra_batch_isa_name(isa));
  }

  #copyIn(values) {
    const address = this.module._malloc(Math.max(values.length, 1) * 8);
    this.#f64().set(values, address / 8);
    return address;
  }

  #finish(status, out, n, blocks) {
    const values = Float64Array.from(this.#f64().subarray(out / 8, out / 8 + n));
    for (const address of [out, ...blocks]) this.module._free(address);
    return { status, values };
  }
}

/** SplitMix64 from `seed`: doubles uniform in [0, 1), the same runs on every machine. */
export function randomSource(seed) {
  let state = BigInt(seed);
  const mask = (1n << 64n) - 1n;
  return function next() {
    state = (state + 0x9e3779b97f4a7c15n) & mask;
    let z = state;
    z = ((z ^ (z >> 30n)) * 0xbf58476d1ce4e5b9n) & mask;
    z = ((z ^ (z >> 27n)) * 0x94d049bb133111ebn) & mask;
    z ^= z >> 31n;
    return Number(z >> 11n) / 2 ** 53; // uniform in [0, 1)
  };
}

const float = new DataView(new ArrayBuffer(8));

/** The 64 bits of a double, as a BigInt. */
export function bitsOf(value) {
  float.setFloat64(0, value);
  return float.getBigUint64(0);
}

function fromBits(bits) {
  float.setBigUint64(0, bits);
  return float.getFloat64(0);
}

/** The value as 16 hex digits of its bits, for messages. */
export function hexBits(value) {
  return `0x${bitsOf(value).toString(16).padStart(16, '0')}`;
}

/** True when `actual` is `expected` bit for bit (sign of zero included), or both are NaN. */
export function sameResult(actual, expected) {
  if (Number.isNaN(expected)) return Number.isNaN(actual);
  return bitsOf(actual) === bitsOf(expected);
}

/**
 * A double of the shared table, read exactly: "nan", "inf", "-inf", or a C99
 * hex double as printf's %a writes it (0x1.<13 hex digits>p<exponent> for
 * normal values, 0x0.<digits>p-1022 for subnormal ones, ±0x0.0p+0).
 */
export function parseTableDouble(text) {
  if (text === 'nan') return NaN;
  if (text === 'inf') return Infinity;
  if (text === '-inf') return -Infinity;
  const match = /^(-?)0x([01])\.([0-9a-f]{1,13})p([+-]\d+)$/.exec(text);
  if (!match) throw new Error(`not a table double: '${text}'`);
  const [, sign, lead, digits, exponentText] = match;
  const fraction = BigInt(`0x${digits}`) << BigInt(52 - 4 * digits.length);
  const exponent = Number(exponentText);
  let biased;
  if (lead === '1') {
    biased = exponent + 1023;
    if (biased < 1 || biased > 2046) throw new Error(`exponent out of range: '${text}'`);
  } else if (fraction === 0n || exponent === -1022) {
    biased = 0; // zero or subnormal
  } else {
    throw new Error(`not a subnormal: '${text}'`);
  }
  return fromBits((sign ? 1n << 63n : 0n) | (BigInt(biased) << 52n) | fraction);
}

/** The rows of tests/data/exports.tsv, each with its line number. */
export function readTable(path = resolve(repositoryRoot, 'tests/data/exports.tsv')) {
  const rows = [];
  readFileSync(path, 'utf8').split('\n').forEach((text, index) => {
    if (text === '' || text.startsWith('#')) return;
    const fields = text.split('\t');
    if (fields.length !== 7) throw new Error(`exports.tsv line ${index + 1}: expected 7 fields`);
    const [name, x, y, z, p0, p1, result] = fields;
    rows.push({
      line: index + 1,
      name,
      x: parseTableDouble(x),
      y: parseTableDouble(y),
      z: parseTableDouble(z),
      parameters: [parseTableDouble(p0), parseTableDouble(p1)],
      expected: parseTableDouble(result),
    });
  });
  return rows;
}
