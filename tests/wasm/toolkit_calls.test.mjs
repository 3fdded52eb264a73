// The toolkit's calls in the WebAssembly module (src/wasm/web_api.h, through
// the viewer's binding web/src/engine.js): the shape list, bad input as the
// toolkit's one-line messages with the last mesh kept, cancellation through
// the flag set from the progress callback, and slice values with the
// scalar export's bits.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { EXPORTS, loadEngine, loadZembra, sameResult } from './zembra_module.mjs';

const engine = await loadEngine();
const { STATUS } = await import('../../web/src/engine.js');

const exportOf = (short) => EXPORTS.find((e) => e.name === engine.shapes.find((s) => s.short === short).name);

test('the shape list has the eleven exports, models first, with parameters and descriptions', () => {
  assert.deepEqual(engine.shapes.map((s) => s.name).sort(), EXPORTS.map((e) => e.name).sort());
  assert.deepEqual(engine.shapes.slice(0, 4).map((s) => s.short), ['oct', 'robot', 'rob_let', 'nihon']);
  for (const shape of engine.shapes) {
    assert.equal(shape.parameters.length, exportOf(shape.short).parameterCount, shape.name);
    assert.ok(shape.description.length > 10, shape.name);
  }
  assert.deepEqual(engine.shapes.find((s) => s.short === 'meta4').parameters, ['s', 'u']);
  assert.deepEqual(engine.shapes.find((s) => s.short === 'cr').models, ['FOct', 'FRobot']);
});

test('bad input fails with the toolkit\'s message and keeps the last mesh', () => {
  const good = engine.mesh({ shape: 'robot', resolution: 24 });
  const cases = [
    [{ shape: 'cube', resolution: 24 }, /unknown shape/],
    [{ shape: 'cr', parameters: [], resolution: 24 }, /parameter/],
    [{ shape: 'cr', parameters: [NaN], resolution: 24 }, /NaN|finite/],
    [{ shape: 'meta4', parameters: [0.5, Infinity], resolution: 24 }, /infinite|finite/],
    [{ shape: 'robot', resolution: 1 }, /too coarse/],
    [{ shape: 'robot', resolution: 30000 }, /memory/],
    [{ shape: 'robot', resolution: 2 ** 32 + 24 }, /not a cell count/],
    [{ shape: 'robot', resolution: 24.5 }, /not a cell count/],
    [{ shape: 'robot', resolution: 24, box: [0, 0, 0, 1, -1, 1] }, /box/],
    [{ shape: 'robot', resolution: 24, box: [0, 0, NaN, 1, 1, 1] }, /box/],
    [{ shape: 'robot', resolution: 24, tolerance: -0.01 }, /not a distance/],
    [{ shape: 'robot', resolution: 24, tolerance: '0.01' }, /not a distance/],
    [{ shape: 'robot', resolution: 24, tolerance: 0.01, uniform: true }, /not both/],
    // A tolerance given is a positive normal distance: 0 is not the default here.
    [{ shape: 'robot', resolution: 24, tolerance: 0 },
      /^tolerance 0 is not a distance: give a positive number of at least 2.23e-308$/],
    [{ shape: 'robot', resolution: 24, tolerance: 1e-320 }, /^tolerance 9.99989e-321 is not/],
    // A box whose cells would be subnormal: the command's message.
    [{ shape: 'robot', resolution: 16, box: [0, 0, 0, 1e-310, 1e-310, 1e-310] },
      /^box is too small along x \(0 to 9.9999999999999694e-311\): a side must be at least 6.7e-139$/],
    // Lengths and types, checked at the boundary: nothing is read past an
    // array, converted on the way in or cut at a NUL.
    [{ shape: 'robot', resolution: 24, box: [-1, -1, -1] }, /^box must hold 6 numbers .*, got 3$/],
    [{ shape: 'robot', resolution: 24, box: [-1, -1, -1, 1, 1, 1, 1] }, /got 7$/],
    [{ shape: 'robot', resolution: 24, box: [-1, -1, -1, 1, '1', 1] }, /^box\[4\] is '1', not a number$/],
    [{ shape: 'robot', resolution: 24, box: 'big' }, /^box 'big' is none of figure, fit or solid$/],
    [{ shape: 'cr', parameters: [null], resolution: 24 }, /^parameters\[0\] is null, not a number$/],
    [{ shape: 'cr', parameters: ['0.5'], resolution: 24 }, /^parameters\[0\] is '0.5', not a number$/],
    [{ shape: 'cr', parameters: 0.5, resolution: 24 }, /^parameters is 0.5, not an array/],
    [{ shape: 'robot\0xx', resolution: 24 }, /^unknown shape 'robot\\x00xx'/],
    [{ shape: ['robot'], resolution: 24 }, /^shape is robot, not a name$/],
    // The toolkit asks for a setting; the binding names its property.
    [{ shape: 'cr', parameters: [], resolution: 24 }, /; give t in parameters$/],
    [{ shape: 'cr', parameters: [3], resolution: 8 }, /; give a box in box$/],
  ];
  for (const [request, message] of cases) {
    assert.throws(() => engine.mesh(request), (error) => {
      assert.equal(error.status, STATUS.BAD_INPUT, JSON.stringify(request));
      assert.match(error.message, message);
      assert.ok(!error.message.includes('\n'), 'one line');
      return true;
    }, JSON.stringify(request));
    const kept = engine.lastMesh();
    assert.equal(kept.stats.triangles, good.stats.triangles);
    assert.deepEqual(kept.triangles, good.triangles);
  }
});

test('a box by choice: the figure by default, the whole solid by name, and a warning when the solid leaves the box', () => {
  const figure = engine.mesh({ shape: 'oct', resolution: 16 });
  const solid = engine.mesh({ shape: 'oct', resolution: 16, box: 'solid' });
  assert.ok(figure.stats.box[1] > -1.1 && solid.stats.box[1] < -4.2);
  assert.match(figure.stats.outside_box, /inside points of the solid lie outside the box/);
  assert.equal(solid.stats.outside_box, '');
  assert.equal(engine.mesh({ shape: 'robot', resolution: 16 }).stats.outside_box, '');
  const steady = [0, 0.2, 1].map((t) => engine.mesh({ shape: 'cr', parameters: [t], resolution: 16 }).stats.box);
  assert.deepEqual(steady[1], steady[0]);
  assert.deepEqual(steady[2], steady[0]);
  assert.throws(() => engine.mesh({ shape: 'oct', resolution: 16, box: 'whole' }), /figure, fit or solid/);
  const cut = engine.slice({ shape: 'nihon', box: [-0.8, -0.9, 0, 0.8, 0.9, 0.8], axis: 2, at: 0.4,
    width: 8, height: 8 });
  assert.match(cut.info.outside_box, /outside the box/);
});

test('setting the cancel flag from the progress callback stops the mesh; the next one runs', () => {
  const before = engine.mesh({ shape: 'oct', resolution: 32 });
  const seen = [];
  engine.onProgress = (fraction) => {
    seen.push(fraction);
    if (fraction > 0.25) engine.cancel();
  };
  try {
    assert.throws(() => engine.mesh({ shape: 'meta4', parameters: [0.5, 0.5], resolution: 160 }),
      (error) => error.cancelled && error.message === 'cancelled');
    assert.ok(seen.length > 0 && seen.at(-1) < 0.5, `progress reported: ${seen.slice(-3)}`);
    assert.equal(engine.lastMesh().stats.triangles, before.stats.triangles);
    seen.length = 0;
    engine.onProgress = (fraction) => seen.push(fraction);
    const after = engine.mesh({ shape: 'robot', resolution: 48 });
    assert.equal(seen.at(-1), 1);
    assert.equal(after.stats.resolution, 48);
  } finally {
    engine.onProgress = null;
  }
});

test('slice values are the scalar export at the pixels\' centres, bit for bit', async () => {
  const zembra = await loadZembra();
  // A box and size whose pixel steps are exact, so that the points below are the slice's own.
  const box = [-1, -1, -1, 1, 1, 1];
  const width = 16, height = 8;
  for (const [shape, parameters, axis, at] of [['robot', [], 2, 0.125], ['cr', [0.5], 0, -0.2],
    ['meta4', [0.3, 0.6], 1, 0.1]]) {
    const entry = exportOf(shape);
    const { values, info } = engine.slice({ shape, parameters, box, axis, at, width, height,
      rgba: false });
    assert.equal(values.length, width * height);
    assert.equal(info.values, width * height);
    const step = (a, b, n) => info[b].map((v, i) => (v - info.top_left[i]) / n);
    const right = step('top_left', 'top_right', width), down = step('top_left', 'bottom_left', height);
    for (let py = 0; py < height; ++py) {
      for (let px = 0; px < width; ++px) {
        const p = info.top_left.map((o, i) => o + right[i] * (px + 0.5) + down[i] * (py + 0.5));
        assert.equal(p[axis], at);
        const expected = zembra.callExport(entry, parameters, ...p);
        const value = values[py * width + px];
        assert.ok(sameResult(value, expected), `${shape} at ${p}: ${value} against ${expected}`);
      }
    }
  }
});

test('the slice picture is RGBA of the asked size, both hues present, fitted to the box', () => {
  const { rgba, info } = engine.slice({ shape: 'robot', axis: 2, at: 0, width: 60, height: 80 });
  assert.equal(rgba.length, 60 * 80 * 4);
  const colours = new Set();
  for (let i = 0; i < rgba.length; i += 4) {
    assert.equal(rgba[i + 3], 255);
    colours.add((rgba[i] > rgba[i + 2]) ? 'warm' : rgba[i] < rgba[i + 2] ? 'cool' : 'grey');
  }
  assert.ok(colours.has('warm') && colours.has('cool'), [...colours].join());
  // The picture spans the box on one side and is centred on it.
  for (const a of [0, 1]) {
    const centre = (info.top_right[a] + info.bottom_left[a]) / 2;
    assert.ok(Math.abs(centre - (info.box[a] + info.box[a + 3]) / 2) < 1e-12);
  }
  assert.equal(info.top_left[2], 0);
  assert.throws(() => engine.slice({ shape: 'robot', axis: 3, at: 0, width: 8, height: 8 }),
    /axis/);
});

test('a slice takes whole sizes, a number for the plane and six numbers for its box', () => {
  const slice = (request) => engine.slice({ shape: 'robot', axis: 2, at: 0, width: 8, height: 8,
    ...request });
  const cases = [
    [{ width: 10.7, height: 10 }, /^width 10.7 is not a whole number of pixels$/],
    [{ height: '8' }, /^height '8' is not a whole number of pixels$/],
    [{ axis: 1.5 }, /^axis 1.5 is not 0 \(x\), 1 \(y\) or 2 \(z\)$/],
    [{ at: null }, /^at null is not a coordinate$/],
    [{ box: [-1, -1, -1] }, /^box must hold 6 numbers .*, got 3$/],
    [{ box: [0, 0, 0, 1e-310, 1e-310, 1e-310] }, /^box is too small along x/],
    [{ parameters: [0.5] }, /^FRobot takes no parameters, got 1$/],
  ];
  for (const [request, message] of cases) {
    assert.throws(() => slice(request), (error) => {
      assert.equal(error.status, STATUS.BAD_INPUT, JSON.stringify(request));
      assert.match(error.message, message);
      return true;
    }, JSON.stringify(request));
  }
  assert.equal(slice({ width: 10, height: 10 }).rgba.length, 10 * 10 * 4);
  assert.throws(() => engine.defaultBox('cr', [null]), /^ZembraError: parameters\[0\] is null/);
  assert.throws(() => engine.defaultBox('robot\0xx'), /unknown shape/);
  assert.deepEqual(engine.defaultBox('robot'), engine.slice({ shape: 'robot', axis: 2, at: 0,
    width: 8, height: 8 }).info.box);
});

test('a mesh comes with unit normals facing out, and turns z up and scales as asked', () => {
  const plain = engine.mesh({ shape: 'nihon', resolution: 32 });
  assert.equal(plain.normals.length, plain.positions.length);
  for (let v = 0; v < plain.normals.length; v += 3) {
    const [x, y, z] = plain.normals.subarray(v, v + 3);
    assert.ok(Math.abs(Math.hypot(x, y, z) - 1) < 1e-6, `normal ${v / 3} is not a unit vector`);
  }
  // Each triangle's own normal agrees with its corners' (both face out).
  const p = plain.positions, n = plain.normals, t = plain.triangles;
  let outward = 0;
  for (let f = 0; f < t.length; f += 3) {
    const [a, b, c] = [t[f], t[f + 1], t[f + 2]].map((i) => [p[3 * i], p[3 * i + 1], p[3 * i + 2]]);
    const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]], w = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
    const face = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]];
    const i = t[f];
    outward += face[0] * n[3 * i] + face[1] * n[3 * i + 1] + face[2] * n[3 * i + 2] > 0;
  }
  assert.ok(outward > 0.95 * (t.length / 3), `${outward} of ${t.length / 3} triangles agree`);
  const placed = engine.mesh({ shape: 'nihon', resolution: 32, up: 'z', height: 80 });
  const heights = placed.positions.filter((_, i) => i % 3 === 2);
  assert.ok(Math.abs(Math.max(...heights) - Math.min(...heights) - 80) < 1e-3);
  assert.deepEqual(placed.triangles, plain.triangles);
  assert.throws(() => engine.mesh({ shape: 'nihon', resolution: 32, up: 'x' }), /not 'y' or 'z'/);
  assert.throws(() => engine.mesh({ shape: 'nihon', resolution: 32, scale: 2, height: 3 }),
    /a scale or a height, not both/);
});
