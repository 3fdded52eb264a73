// The viewer's Web Worker: holds the WebAssembly module and runs one job at
// a time, so that the page never waits on the mesher. Jobs:
//   { id, kind: 'mesh', request: { shape, parameters, resolution, box?, tolerance?, uniform? } }
//     → { id, ok, result: { positions, normals, triangles, stats } }
//   { id, kind: 'slice', request: { shape, parameters, axis, fraction, size } }
//     → { id, ok, result: { rgba, width, height, axis, at, info } }
//   { id, kind: 'file-stl' or 'file-ply', request: { mesh: <a mesh request>, format } }
//     → { id, ok, result: { bytes } }
//   { id, kind: 'shapes' } → { id, ok, result: [the shape list] }
// and a failure as { id, ok: false, status, message }. While a job runs the
// worker posts { id, progress }. The first message may be { kind: 'cancel',
// flags: SharedArrayBuffer }: where the page can share memory, it writes the
// id of a job to stop into flags[0], and the progress callback sets the
// module's cancel flag when it sees it.
/* global createZembraModule */
import { ZembraEngine } from './engine.js';

importScripts('zembra.js');

const ready = createZembraModule().then((module) => new ZembraEngine(module));
let cancelRequests = null; // Int32Array over the page's SharedArrayBuffer, when it has one
let meshKey = null; // the request of the module's last mesh, as JSON
let queue = Promise.resolve();

const keyOf = (request) => JSON.stringify(request);

function meshFor(engine, request) {
  const result = engine.mesh(request);
  meshKey = keyOf(request);
  return result;
}

// The slice picture's size: `size` pixels along the longer of the plane's
// two sides of the box, as the picture fits the box (right and up of the
// views: z from the front, x from the side, y from the top).
const PLANE_SIDES = [[2, 1], [0, 2], [0, 1]];

function slice(engine, { shape, parameters, axis, fraction, size }) {
  const box = engine.defaultBox(shape, parameters);
  const side = (a) => box[a + 3] - box[a];
  const [across, tall] = PLANE_SIDES[axis].map(side);
  const scale = size / Math.max(across, tall);
  const width = Math.max(1, Math.round(across * scale));
  const height = Math.max(1, Math.round(tall * scale));
  const at = box[axis] + fraction * side(axis);
  const result = engine.slice({ shape, parameters, box, axis, at, width, height, rgba: true });
  // Outside (the cool hues) half transparent, so the solid behind the plane shows through.
  const { rgba } = result;
  for (let i = 0; i < rgba.length; i += 4) {
    if (rgba[i + 2] > rgba[i]) rgba[i + 3] = 96;
  }
  return { ...result, width, height, axis, at };
}

function run(engine, { kind, request }) {
  if (kind === 'shapes') return { result: engine.shapes, transfer: [] };
  if (kind === 'mesh') {
    const result = meshFor(engine, request);
    return {
      result,
      transfer: [result.positions.buffer, result.normals.buffer, result.triangles.buffer],
    };
  }
  if (kind === 'slice') {
    const result = slice(engine, request);
    return { result, transfer: [result.rgba.buffer] };
  }
  if (kind.startsWith('file')) {
    // The file of the mesh on the page: made again if this worker's last mesh is another.
    if (meshKey !== keyOf(request.mesh)) meshFor(engine, request.mesh);
    const bytes = engine.encodeMesh(request.format);
    return { result: { bytes }, transfer: [bytes.buffer] };
  }
  throw new Error(`unknown job '${kind}'`);
}

self.onmessage = ({ data }) => {
  if (data.kind === 'cancel') {
    cancelRequests = new Int32Array(data.flags);
    return;
  }
  queue = queue.then(async () => {
    let engine = null;
    try {
      engine = await ready;
      let lastReport = 0;
      engine.onProgress = (fraction) => {
        if (cancelRequests && Atomics.load(cancelRequests, 0) === data.id) engine.cancel();
        const now = performance.now();
        if (now - lastReport > 50) {
          lastReport = now;
          self.postMessage({ id: data.id, progress: fraction });
        }
      };
      const { result, transfer } = run(engine, data);
      self.postMessage({ id: data.id, ok: true, result }, transfer);
    } catch (error) {
      self.postMessage({ id: data.id, ok: false, status: error.status ?? 1, message: error.message });
    } finally {
      if (engine) engine.onProgress = null;
    }
  });
};
