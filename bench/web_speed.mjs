// How fast the viewer is in headless Chromium (Debian's, through
// playwright-core, as tests/web drives it), printed as Markdown tables:
//  - Robot re-meshed at 64 and 128 cells: the mesher's own time in the
//    worker, and the time from the request to the mesh drawn on the page;
//  - the coarse meshes shown per second while a parameter is dragged (the
//    t slider of Oct → Robot, the (s, u) pad of the four-model morph);
//  - values per point in Chromium's WebAssembly: each export called once per
//    point from JavaScript and both batch kernels, 4096 points a call as in
//    bench/wasm_values.mjs, beside the native batch SSE2 kernel when
//    build/release/bench/zembra_bench is there (run right after).
// Not a test. Needs the built page: scripts/test-web.sh (build/web) or
// scripts/build-web.sh.
//
// usage: node bench/web_speed.mjs [PAGE_FOLDER]
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from '../tests/web/browser.mjs';
import { serveFolder } from '../tests/web/static_server.mjs';

const root = resolve(fileURLToPath(import.meta.url), '../..');
const folder = resolve(process.argv[2] ?? join(root, 'build/web'));
const nativeBench = join(root, 'build/release/bench/zembra_bench');
const REMESHES = 15;
const DRAG_SECONDS = 4;
const VALUE_EXPORTS = ['FOct', 'FRobot', 'FRob_let', 'FNihon', 'FMeta2CR', 'FMeta4'];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => value.toFixed(1);

const server = await serveFolder(folder);
const browser = await launchBrowser();
const version = browser.browser.version();
try {
  const page = await browser.browser.newPage({ viewport: { width: 1200, height: 860 } });
  await page.goto(`${server.url}#shape=robot&resolution=64`);
  await page.waitForSelector('#stats[data-state="ready"]', { timeout: 60_000 });

  // Re-meshing: the request through the page's worker, the mesh set in the
  // view, and the next frame drawn.
  const remesh = (resolution, shape = 'robot', parameters = []) => page.evaluate(async ({ resolution, count, shape, parameters }) => {
    const { client, viewer } = window.zembraViewer;
    const times = [];
    for (let i = 0; i < count; ++i) {
      const start = performance.now();
      const result = await client.run('mesh', { shape, parameters, resolution });
      viewer.setMesh(result);
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      times.push({ mesher: result.stats.seconds * 1000, shown: performance.now() - start,
        triangles: result.stats.triangles });
    }
    return times;
  }, { resolution, count: REMESHES, shape, parameters });
  await remesh(64); // warm up: the module's code reaches its optimised tier
  const rows = [];
  for (const resolution of [64, 128]) {
    const times = await remesh(resolution);
    rows.push(`| ${resolution} | ${times[0].triangles} | ${ms(median(times.map((t) => t.mesher)))} ` +
      `(best ${ms(Math.min(...times.map((t) => t.mesher)))}) | ${ms(median(times.map((t) => t.shown)))} ` +
      `(best ${ms(Math.min(...times.map((t) => t.shown)))}) |`);
  }

  // The coarse meshes a drag asks for, one after another.
  const coarse = {};
  for (const [shape, parameters] of [['cr', [0.5]], ['meta4', [0.3, 0.6]]]) {
    coarse[shape] = median((await remesh(40, shape, parameters)).map((t) => t.mesher));
  }

  // Dragging: the mouse moves as fast as the browser takes the moves (at most
  // one each 16 ms) for DRAG_SECONDS; every mesh shown counts.
  const drag = async (shape, selector, path) => {
    await page.click(`#shapes label[data-shape="${shape}"]`);
    await page.waitForFunction((s) => {
      const data = document.getElementById('stats').dataset;
      return data.state === 'ready' && data.shape === s;
    }, shape, { timeout: 60_000 });
    const box = await page.locator(selector).boundingBox();
    const before = Number(await page.getAttribute('#stats', 'data-meshes'));
    const steps = Math.round((DRAG_SECONDS * 1000) / 16);
    const [x0, y0] = path(0);
    await page.mouse.move(box.x + x0 * box.width, box.y + y0 * box.height);
    await page.mouse.down();
    const start = Date.now();
    for (let i = 1; i <= steps; ++i) {
      const [x, y] = path(i / steps);
      await page.mouse.move(box.x + x * box.width, box.y + y * box.height);
      const wait = start + i * 16 - Date.now();
      if (wait > 0) await page.waitForTimeout(wait);
    }
    const seconds = (Date.now() - start) / 1000;
    const meshes = Number(await page.getAttribute('#stats', 'data-meshes')) - before;
    await page.mouse.up();
    return `| ${shape} (${selector === '#pad' ? 'pad' : 'slider'}) | ${(steps / seconds).toFixed(1)} | ` +
      `${meshes} in ${seconds.toFixed(1)} s | ${(meshes / seconds).toFixed(1)} | ${ms(coarse[shape])} |`;
  };
  const dragRows = [
    await drag('cr', '#t-slider', (f) => [0.05 + 0.9 * (0.5 - 0.5 * Math.cos(2 * Math.PI * f)), 0.5]),
    await drag('meta4', '#pad', (f) => [0.5 + 0.4 * Math.cos(2 * Math.PI * f), 0.5 + 0.4 * Math.sin(2 * Math.PI * f)]),
  ];

  // Values per point, in a page of its own holding only the module.
  const values = await browser.browser.newPage();
  await values.setContent('<!doctype html><title>values</title>');
  await values.addScriptTag({ content: readFileSync(join(folder, 'zembra.js'), 'utf8') });
  const valueRows = await values.evaluate(async (names) => {
    const m = await createZembraModule();
    const POINTS = 4096, REPETITIONS = 5, MIN_MS = 200;
    const PORTABLE = 1, SIMD128 = 5;
    const ids = { FMeta2CL: 1, FMeta2CN: 2, FMeta2CR: 3, FMeta2NL: 4, FMeta2NR: 5, FMeta2RL: 6,
      FMeta4: 7, FNihon: 8, FOct: 9, FRob_let: 10, FRobot: 11 };
    let state = 1;
    const random = () => ((state = (state * 48271) % 2147483647) / 2147483647);
    const coordinates = Array.from({ length: 3 * POINTS }, () => random() * 2.2 - 1.1);
    const x = m._malloc(POINTS * 8), y = m._malloc(POINTS * 8), z = m._malloc(POINTS * 8);
    const out = m._malloc(POINTS * 8), parameters = m._malloc(16);
    const point = m._malloc(24), record = m._malloc(28);
    new DataView(m.HEAPU8.buffer).setUint32(record + 24, parameters, true);
    for (let i = 0; i < POINTS; ++i) {
      m.HEAPF64[x / 8 + i] = coordinates[3 * i];
      m.HEAPF64[y / 8 + i] = coordinates[3 * i + 1];
      m.HEAPF64[z / 8 + i] = coordinates[3 * i + 2];
    }
    const parametersOf = (name) => (name === 'FMeta4' ? [0.3, 0.6] : name.startsWith('FMeta2') ? [0.5, 0] : [0, 0]);
    const nsPerPoint = (run) => {
      run();
      let best = Infinity;
      for (let r = 0; r < REPETITIONS; ++r) {
        let calls = 0, elapsed = 0;
        const start = performance.now();
        do {
          run();
          ++calls;
          elapsed = performance.now() - start;
        } while (elapsed < MIN_MS);
        best = Math.min(best, (elapsed * 1e6) / (calls * POINTS));
      }
      return best;
    };
    const rows = [];
    for (const name of names) {
      m.HEAPF64.set(parametersOf(name), parameters / 8);
      const plain = !name.startsWith('FMeta');
      const scalar = nsPerPoint(() => {
        let sum = 0;
        for (let i = 0; i < POINTS; ++i) {
          m.HEAPF64[point / 8] = coordinates[3 * i];
          m.HEAPF64[point / 8 + 1] = coordinates[3 * i + 1];
          m.HEAPF64[point / 8 + 2] = coordinates[3 * i + 2];
          sum += m[`_${name}`](plain ? 0 : record, point);
        }
        return sum;
      });
      const batch = (isa) => nsPerPoint(() => {
        m._zembra_batch_force_isa(isa);
        m._zembra_batch_evaluate(ids[name], parameters, 2, POINTS, x, y, z, out);
      });
      rows.push({ name, scalar, portable: batch(PORTABLE), simd128: batch(SIMD128) });
    }
    m._zembra_batch_force_isa(0);
    return rows;
  }, VALUE_EXPORTS);

  let native = {};
  if (existsSync(nativeBench)) {
    const text = execFileSync(nativeBench, ['--benchmark_color=false',
      `--benchmark_filter=^batch/sse2/(${VALUE_EXPORTS.join('|')})$`], { encoding: 'utf8' })
      .replace(/\x1b\[[0-9;]*m/g, ''); // its colours, whatever the option says
    for (const [, name, rate, unit] of text.matchAll(/^batch\/sse2\/(\w+)\s.*?([\d.]+)([kMG])\/s\s*$/gm)) {
      native[name] = 1e9 / (Number(rate) * { k: 1e3, M: 1e6, G: 1e9 }[unit]);
    }
  }

  console.log(`Chromium ${version} (headless, SwiftShader WebGL), ${cpus()[0].model}, ` +
    `${new Date().toISOString().slice(0, 10)}\n`);
  console.log('Robot re-meshed (median of 15, after 15 to warm up), ms:\n');
  console.log('| cells | triangles | mesher in the worker | request to mesh drawn |');
  console.log('|---|---|---|---|');
  rows.forEach((row) => console.log(row));
  console.log(`\nDragging (${Math.round((DRAG_SECONDS * 1000) / 16)} mouse moves, each as soon as the ` +
    'page took the last, at most one per 16 ms; coarse meshes at 40 cells):\n');
  console.log('| control | mouse moves per second | meshes shown | meshes per second | one coarse mesh in the worker, ms |');
  console.log('|---|---|---|---|---|');
  dragRows.forEach((row) => console.log(row));
  console.log('\nValues, ns per point (4096 points a call, fastest of 5), and ratios to the native batch SSE2 kernel:\n');
  console.log('| export | scalar export from JS | batch portable | batch simd128 | native batch sse2 | simd128 ÷ sse2 |');
  console.log('|---|---|---|---|---|---|');
  for (const row of valueRows) {
    const sse2 = native[row.name];
    console.log(`| ${row.name} | ${ms(row.scalar)} | ${ms(row.portable)} | ${ms(row.simd128)} | ` +
      `${sse2 ? ms(sse2) : '–'} | ${sse2 ? (row.simd128 / sse2).toFixed(2) : '–'} |`);
  }
} finally {
  await browser.close();
  await server.close();
}
