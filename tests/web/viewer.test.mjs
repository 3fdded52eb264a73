// The viewer in a real browser: Debian's Chromium, headless, driven by
// playwright-core, loading the built page (build/web, or $ZEMBRA_WEB_DIR)
// from a static server on the loopback address. For each model and two
// morphs it picks the shape (and drags the morph's slider or pad), waits
// for the refined mesh, and checks that the canvas shows something, that
// the triangle count shown is the native command's for the same shape,
// parameters and resolution, and that the downloaded STL is closed and
// manifold (and the native file's bytes). Bad input shows a message and
// keeps the mesh; a newer request cancels a running refinement, by
// replacing the worker on a plain server and through the module's cancel
// flag on a cross-origin isolated one. No console errors throughout.
// Screenshots go to out/web-test/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { nativeTool } from '../wasm/zembra_module.mjs';
import { launchBrowser } from './browser.mjs';
import { decodePng, pictureSpread } from './png.mjs';
import { serveFolder } from './static_server.mjs';
import { checkClosedManifold } from './stl_check.mjs';

const root = resolve(fileURLToPath(import.meta.url), '../../..');
const pageFolder = process.env.ZEMBRA_WEB_DIR ?? join(root, 'build/web');
const shots = join(root, 'out/web-test');
// Waits end when the page shows what is waited for or a failure (waitFor);
// the timeout only guards against a hang: the slowest step takes seconds,
// even on a loaded machine (two CPUs shared with other tests).
const READY_TIMEOUT = 180_000;

let browser, server, isolatedServer, heldServer, page, scratch;
// While set, the held server sends the module script (zembra.js) only when
// the promise this returns settles: see holdModuleLoads.
let holdModule = null;
const consoleProblems = [];

function watchConsole(target, label) {
  target.on('console', (message) => {
    if (message.type() === 'error') consoleProblems.push(`${label}: ${message.text()}`);
  });
  target.on('pageerror', (error) => consoleProblems.push(`${label}: ${error.message}`));
}

async function openPage(url, label, { init = null } = {}) {
  const opened = await browser.browser.newPage({ viewport: { width: 1200, height: 860 },
    acceptDownloads: true });
  watchConsole(opened, label);
  opened.setDefaultTimeout(READY_TIMEOUT);
  if (init) await opened.addInitScript(init);
  await opened.goto(url);
  await waitReady(opened, {});
  return opened;
}

const stats = (target = page) => target.evaluate(() => ({ ...document.getElementById('stats').dataset }));

// What the viewer shows and its worker holds, for a failed wait's message.
const viewerState = (target) => target.evaluate(() => {
  if (!window.zembraViewer) return { page: 'no viewer' };
  const { client, viewer } = zembraViewer;
  const message = document.getElementById('message');
  return { stats: { ...document.getElementById('stats').dataset },
    message: message.hidden ? null : message.textContent,
    running: client.running && `${client.running.kind} #${client.running.id}`,
    waiting: [...client.waiting.keys()], restarts: client.restarts,
    slice: viewer.sliceMesh.visible ? document.getElementById('slice-readout').textContent : 'hidden' };
});

/**
 * Waits until `predicate(arg)` holds in the page (a function of the page's
 * own, passed as its source). A failure shown instead (the stats' state
 * 'error') ends the wait at once, and so does a timeout: both with `what`
 * and the viewer's state.
 */
async function waitFor(target, what, predicate, arg) {
  let outcome;
  try {
    const handle = await target.waitForFunction(([source, value]) => {
      if ((0, eval)(`(${source})`)(value)) return 'met';
      return /^error/.test(document.getElementById('stats').dataset.state ?? '') && 'failed';
    }, [predicate.toString(), arg], { timeout: READY_TIMEOUT });
    outcome = await handle.jsonValue();
  } catch (error) {
    if (error.name !== 'TimeoutError') throw error;
    outcome = `still waiting after ${READY_TIMEOUT / 1000} s`;
  }
  if (outcome !== 'met') {
    assert.fail(`${what}: ${outcome}; the viewer: ${JSON.stringify(await viewerState(target))}`);
  }
}

// Waits until the page shows the refined mesh of `expect` (shape, resolution, ...).
async function waitReady(target, expect) {
  await waitFor(target, `the refined mesh of ${JSON.stringify(expect)}`, (wanted) => {
    const data = document.getElementById('stats').dataset;
    return data.state === 'ready' && Object.entries(wanted).every(([k, v]) => data[k] === v);
  }, expect);
  return stats(target);
}

function native(shape, parameters, resolution, path, extra = []) {
  const args = ['mesh', shape, '--resolution', String(resolution), '-o', path, ...extra];
  if (parameters.length) args.push('-p', ...parameters.map(String));
  const summary = execFileSync(nativeTool, args, { encoding: 'utf8' });
  return { triangles: Number(/triangles (\d+),/.exec(summary)[1]), bytes: readFileSync(path) };
}

async function canvasSpread(target = page) {
  return pictureSpread(decodePng(await target.locator('#view').screenshot()));
}

async function dragAcross(target, selector, fromX, toX, fromY = 0.5, toY = fromY, steps = 24) {
  const box = await target.locator(selector).boundingBox();
  const at = (fx, fy) => [box.x + fx * box.width, box.y + fy * box.height];
  await target.mouse.move(...at(fromX, fromY));
  await target.mouse.down();
  for (let i = 1; i <= steps; ++i) {
    const f = i / steps;
    await target.mouse.move(...at(fromX + (toX - fromX) * f, fromY + (toY - fromY) * f));
    await target.waitForTimeout(15);
  }
  await target.mouse.up();
}

before(async () => {
  for (const [what, path] of [['built page', join(pageFolder, 'index.html')], ['native command', nativeTool]]) {
    if (!existsSync(path)) throw new Error(`no ${what} at ${path}: run scripts/test-web.sh`);
  }
  mkdirSync(shots, { recursive: true });
  scratch = mkdtempSync(join(tmpdir(), 'zembra-web-test-'));
  server = await serveFolder(pageFolder);
  isolatedServer = await serveFolder(pageFolder, { isolated: true });
  heldServer = await serveFolder(pageFolder,
    { hold: (path, request) => (path === '/zembra.js' && holdModule ? holdModule(request) : null) });
  browser = await launchBrowser();
  page = await openPage(server.url, 'page');
});

after(async () => {
  await browser?.close();
  await server?.close();
  await isolatedServer?.close();
  await heldServer?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// Each model as picked; the morphs with their control moved by the mouse.
const SHAPES = [
  { shape: 'oct' }, { shape: 'robot' }, { shape: 'rob_let' }, { shape: 'nihon' },
  { shape: 'cr', drag: (p) => dragAcross(p, '#t-slider', 0.5, 0.72) },
  { shape: 'meta4', drag: (p) => dragAcross(p, '#pad', 0.5, 0.3, 0.5, 0.25) },
];

describe('each shape, meshed in the page', () => {
  for (const { shape, drag } of SHAPES) {
    test(`${shape}: drawn, the native triangle count, a closed manifold STL with the native bytes`, async () => {
      await page.click(`#shapes label[data-shape="${shape}"]`);
      let shown = await waitReady(page, { shape });
      if (drag) {
        const before = Number(shown.meshes);
        await drag(page);
        const moved = await waitReady(page, { shape });
        assert.notEqual(moved.parameters, shown.parameters, 'the drag moved the parameters');
        shown = moved;
        assert.ok(Number(shown.meshes) >= before + 2, `coarse meshes while dragging: ${shown.meshes - before}`);
      }
      const parameters = JSON.parse(shown.parameters);
      const resolution = Number(shown.resolution);
      const spread = await canvasSpread();
      assert.ok(spread.variance > 400 && spread.unlikeBackground > 0.05,
        `the canvas looks blank: ${JSON.stringify(spread)}`);

      const expected = native(shape, parameters, resolution, join(scratch, `${shape}.stl`));
      const text = await page.textContent('#stat-triangles');
      assert.equal(Number(text.replace(/,/g, '')), expected.triangles, `shown: ${text}`);
      assert.equal(Number(shown.triangles), expected.triangles);

      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-stl')]);
      const bytes = readFileSync(await download.path());
      const solid = checkClosedManifold(bytes);
      assert.deepEqual(solid.problems, []);
      assert.equal(solid.triangles, expected.triangles);
      assert.ok(bytes.equals(expected.bytes), 'the downloaded STL has the native file\'s bytes');
      assert.match(download.suggestedFilename(), new RegExp(`^${shape}.*-${resolution}\\.stl$`));
      await page.screenshot({ path: join(shots, `${shape}.png`) });
    });
  }
});

test('uniform cells: the native --uniform triangle count and bytes, then merged cells again', async () => {
  await page.click('#shapes label[data-shape="robot"]');
  const adaptive = await waitReady(page, { shape: 'robot', uniform: 'false' });
  await page.check('#uniform');
  const shown = await waitReady(page, { shape: 'robot', uniform: 'true' });
  const expected = native('robot', [], Number(shown.resolution), join(scratch, 'uniform.stl'),
    ['--uniform']);
  assert.equal(Number(shown.triangles), expected.triangles);
  assert.ok(expected.triangles > Number(adaptive.triangles), 'the uniform mesh has more triangles');
  assert.match(await page.textContent('#command'), /--uniform/);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-stl')]);
  assert.ok(readFileSync(await download.path()).equals(expected.bytes),
    'the downloaded STL has the native --uniform file\'s bytes');
  await page.uncheck('#uniform');
  const again = await waitReady(page, { shape: 'robot', uniform: 'false' });
  assert.equal(again.triangles, adaptive.triangles);
});

describe('bad input', () => {
  test('a typed parameter that is not a number, or out of range, shows a message and keeps the mesh', async () => {
    await page.click('#shapes label[data-shape="cr"]');
    const good = await waitReady(page, { shape: 'cr' });
    for (const [typed, message] of [['abc', /'abc' is not a number/], ['NaN', /not a number/],
      ['0x1', /'0x1' is not a number/], ['1.5', /between 0 and 1/], ['-0.25', /between 0 and 1/]]) {
      await page.fill('#t-value', typed);
      await page.press('#t-value', 'Enter');
      await page.waitForSelector('#message:not([hidden])');
      assert.match(await page.textContent('#message'), message);
      assert.ok(await page.$eval('#t-value', (e) => e.classList.contains('invalid')));
      const now = await stats();
      assert.equal(now.meshes, good.meshes, `${typed} made a mesh`);
      assert.equal(now.triangles, good.triangles);
    }
    await page.fill('#t-value', '0.25');
    await page.press('#t-value', 'Enter');
    const fixed = await waitReady(page, { shape: 'cr', parameters: '[0.25]' });
    assert.ok(await page.$eval('#message', (e) => e.hidden), 'a good mesh clears the message');
    assert.notEqual(fixed.meshes, good.meshes);
  });

  test('a resolution too large for the browser\'s memory shows the mesher\'s message and keeps the mesh', async () => {
    const good = await waitReady(page, { shape: 'cr' });
    await page.fill('#resolution', '20000');
    await page.press('#resolution', 'Enter');
    await page.waitForFunction(() => document.getElementById('stats').dataset.state === 'error');
    assert.match(await page.textContent('#message'), /resolution 20000 would need about [\d.]+ GB of memory/);
    const now = await stats();
    assert.equal(now.meshes, good.meshes);
    assert.equal(now.triangles, good.triangles);
    const spread = await canvasSpread();
    assert.ok(spread.unlikeBackground > 0.05, "the last mesh is still drawn");
    await page.fill('#resolution', 'lots');
    await page.press('#resolution', 'Enter');
    assert.match(await page.textContent('#message'), /'lots' is not a whole number/);
    await page.fill('#resolution', '0x40');  // decimal only, as the command reads it
    await page.press('#resolution', 'Enter');
    assert.match(await page.textContent('#message'), /'0x40' is not a whole number/);
    await page.fill('#resolution', '128');
    await page.press('#resolution', 'Enter');
    await waitReady(page, { shape: 'cr', resolution: '128' });
    assert.ok(await page.$eval('#message', (e) => e.hidden));
  });
});

// Starts a long refinement (meta4 at 512 cells, seconds of work), then asks
// for 64 cells while it runs: only the 64-cell mesh may be shown.
async function cancelRefinement(target) {
  await target.click('#shapes label[data-shape="meta4"]');
  const before = await waitReady(target, { shape: 'meta4' });
  const restarts = await target.evaluate(() => zembraViewer.client.restarts);
  await target.fill('#resolution', '512');
  await target.press('#resolution', 'Enter');
  await target.waitForSelector('#progress:not([hidden])', { timeout: READY_TIMEOUT });
  await target.fill('#resolution', '64');
  await target.press('#resolution', 'Enter');
  const shown = await waitReady(target, { shape: 'meta4', resolution: '64' });
  assert.equal(Number(shown.meshes), Number(before.meshes) + 1, 'the 512-cell mesh was never shown');
  return target.evaluate((earlier) => ({ method: zembraViewer.client.cancelMethod,
    restarts: zembraViewer.client.restarts - earlier, isolated: self.crossOriginIsolated }), restarts);
}

describe('a newer request cancels a running refinement', () => {
  test('on a plain server, by replacing the worker', async () => {
    const result = await cancelRefinement(page);
    assert.deepEqual(result, { method: 'restart', restarts: 1, isolated: false });
  });

  test('on a cross-origin isolated server, through the module\'s cancel flag', async () => {
    const isolated = await openPage(isolatedServer.url, 'isolated page');
    try {
      const result = await cancelRefinement(isolated);
      assert.deepEqual(result, { method: 'flag', restarts: 0, isolated: true });
    } finally {
      await isolated.close();
    }
  });
});

// Holds the held server's loads of the module script: `arrived(n)` resolves
// once n loads are held, `releaseAll()` sends them.
function holdModuleLoads() {
  const held = [];
  const listeners = [];
  holdModule = () => new Promise((release) => {
    held.push(release);
    listeners.splice(0).forEach((listener) => listener());
  });
  const arrived = async (count) => {
    while (held.length < count) await new Promise((listener) => listeners.push(listener));
  };
  return { arrived, releaseAll: () => held.forEach((release) => release()) };
}

// Counts the error events of every worker the page makes, replaced ones too.
function countWorkerErrors() {
  window.workerErrors = 0;
  const PageWorker = Worker;
  window.Worker = class extends PageWorker {
    constructor(...args) {
      super(...args);
      this.addEventListener('error', () => { window.workerErrors += 1; });
    }
  };
}

// Starts the long refinement (meta4 at 512 cells) and asks for `resolution`
// while it runs: its worker is replaced by a new one, which loads the module.
async function replaceRunningWorker(target, resolution) {
  await target.fill('#resolution', '512');
  await target.press('#resolution', 'Enter');
  await target.waitForSelector('#progress:not([hidden])');
  await target.fill('#resolution', String(resolution));
  await target.press('#resolution', 'Enter');
}

describe('a worker that fails to load the module', () => {
  afterEach(() => { holdModule = null; });

  test('when replaced while loading, its failed load does not fail its successor\'s job', async () => {
    const held = await openPage(heldServer.url, 'held page', { init: countWorkerErrors });
    try {
      await held.click('#shapes label[data-shape="meta4"]');
      const before = await waitReady(held, { shape: 'meta4' });
      const loads = holdModuleLoads();
      await replaceRunningWorker(held, 256);
      await loads.arrived(1); // the second worker is loading the module
      await held.fill('#resolution', '64');
      await held.press('#resolution', 'Enter');
      await loads.arrived(2); // the second replaced while loading; the third loading
      await held.waitForFunction(() => window.workerErrors > 0); // the second's load failed
      loads.releaseAll();
      const shown = await waitReady(held, { shape: 'meta4', resolution: '64' });
      assert.equal(Number(shown.meshes), Number(before.meshes) + 1);
      assert.ok(await held.$eval('#message', (e) => e.hidden));
    } finally {
      await held.close();
    }
  });

  test('when its own load fails, the job fails with a message and the next job gets a new worker', async () => {
    const refused = await openPage(heldServer.url, 'refused page');
    try {
      await refused.click('#shapes label[data-shape="meta4"]');
      await waitReady(refused, { shape: 'meta4' });
      holdModule = async (request) => request.socket.destroy();
      await replaceRunningWorker(refused, 64);
      await refused.waitForFunction(() => document.getElementById('stats').dataset.state === 'error');
      assert.match(await refused.textContent('#message'), /^the worker failed: /);
      holdModule = null;
      await refused.fill('#resolution', '96');
      await refused.press('#resolution', 'Enter');
      await waitReady(refused, { shape: 'meta4', resolution: '96' });
      assert.ok(await refused.$eval('#message', (e) => e.hidden));
    } finally {
      await refused.close();
    }
  });
});

test('the field slice is drawn on its plane and follows its slider; the camera orbits', async () => {
  await page.click('#shapes label[data-shape="cr"]');
  await page.fill('#resolution', '128');
  await page.press('#resolution', 'Enter');
  await page.fill('#t-value', '0.62');
  await page.press('#t-value', 'Enter');
  await waitReady(page, { shape: 'cr', parameters: '[0.62]', resolution: '128' });
  const without = await canvasSpread();
  const planeZ = () => page.evaluate(() => zembraViewer.viewer.sliceMesh.visible &&
    zembraViewer.viewer.sliceMesh.geometry.attributes.position.array[2]);
  await page.check('#slice');
  await waitFor(page, 'the slice shown', () => zembraViewer.viewer.sliceMesh.visible);
  const first = await planeZ();
  await page.fill('#slice-at', '0.42');
  await page.dispatchEvent('#slice-at', 'input');
  await waitFor(page, 'the slice moved', (z) =>
    zembraViewer.viewer.sliceMesh.geometry.attributes.position.array[2] !== z, first);
  const second = await planeZ();
  assert.ok(second < first, `the plane moved back: ${first} to ${second}`);
  const withSlice = await canvasSpread();
  assert.ok(withSlice.unlikeBackground > without.unlikeBackground, JSON.stringify({ without, withSlice }));
  // Slider moves while a slice job runs: the last one asked for is the one drawn.
  await page.evaluate(() => {
    const slider = document.getElementById('slice-at');
    for (const value of ['0.3', '0.7', '0.1', '0.25']) {
      slider.value = value;
      slider.dispatchEvent(new Event('input'));
    }
  });
  const idle = () => !zembraViewer.client.running && zembraViewer.client.waiting.size === 0;
  await waitFor(page, 'the slider\'s slices made', idle);
  const afterMoves = await planeZ();
  for (const value of ['0.9', '0.25']) {  // elsewhere, then the last place alone
    const from = await planeZ();
    await page.fill('#slice-at', value);
    await waitFor(page, `the slice at ${value}`, (z) =>
      zembraViewer.viewer.sliceMesh.geometry.attributes.position.array[2] !== z, from);
  }
  await waitFor(page, 'the slices made', idle);
  assert.equal(await planeZ(), afterMoves, 'the slice drawn after the moves is the last asked for');
  // Orbit: drag across the view.
  const camera = () => page.evaluate(() => zembraViewer.viewer.camera.position.toArray());
  const before = await camera();
  const view = await page.locator('#view').boundingBox();
  await page.mouse.move(view.x + view.width * 0.5, view.y + view.height * 0.45);
  await page.mouse.down();
  await page.mouse.move(view.x + view.width * 0.5 - 70, view.y + view.height * 0.45 - 8, { steps: 8 });
  await page.mouse.up();
  await page.waitForTimeout(500); // the orbit's damping settles
  const after = await camera();
  assert.ok(Math.hypot(...after.map((v, i) => v - before[i])) > 0.1, 'the camera moved');
  await page.evaluate(() => document.getElementById('panel').scrollTo(0, 0));
  await page.screenshot({ path: join(shots, 'viewer.png') });
  await page.uncheck('#slice');
});

// On a laptop (1280x720, 1440x900) every control and message is in view
// without scrolling, and on a phone (414x896) the page scrolls but nothing
// runs off its side; the overlays on the view never cover one another, and
// the slice's readout says where the plane is.
describe('every control and message in view on a laptop and a phone', () => {
  const controls = ['#resolution', '#uniform', '#wireframe', '#flat', '#download-stl',
    '#download-ply', '#slice', 'input[name="axis"][value="0"]', '#slice-at', '#slice-readout',
    '#t-slider', '#t-value', '#message'];
  const overlays = ['#stats', '#command', '#parameters'];
  const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width &&
    a.y < b.y + b.height && b.y < a.y + a.height;
  for (const [width, height, phone] of [[1280, 720, false], [1440, 900, false], [414, 896, true]]) {
    test(`${width}x${height}`, async () => {
      const sized = await browser.browser.newPage({ viewport: { width, height } });
      watchConsole(sized, `${width}x${height}`);
      sized.setDefaultTimeout(READY_TIMEOUT);
      await sized.goto(server.url);
      await waitReady(sized, {});
      await sized.screenshot({ path: join(shots, `${width}x${height}-first.png`) });
      await sized.locator('.shape[data-shape="cr"] input').check();
      await waitReady(sized, { shape: 'cr' });
      await sized.check('#slice');
      await waitFor(sized, 'the slice readout', () => /^z = -?[0-9.e+-]+$/.test(
        document.getElementById('slice-readout').textContent));
      await sized.fill('#slice-at', '0.25');
      await sized.dispatchEvent('#slice-at', 'input');
      await waitFor(sized, 'the slice readout below 0', () =>
        document.getElementById('slice-readout').textContent !== '' &&
        Number(document.getElementById('slice-readout').textContent.slice(4)) < 0);
      await sized.fill('#resolution', 'abc');
      await sized.press('#resolution', 'Enter');
      await sized.waitForFunction(() => !document.getElementById('message').hidden);
      await sized.screenshot({ path: join(shots, `${width}x${height}-slice-and-message.png`) });
      for (const selector of controls) {
        if (phone && selector !== '#message') await sized.locator(selector).scrollIntoViewIfNeeded();
        const box = await sized.locator(selector).boundingBox();
        assert.ok(box, `${selector} is shown`);
        assert.ok(box.x >= 0 && box.x + box.width <= width, `${selector} within the width: ${JSON.stringify(box)}`);
        assert.ok(box.y >= 0 && box.y + box.height <= height, `${selector} in view: ${JSON.stringify(box)}`);
      }
      await sized.evaluate(() => window.scrollTo(0, 0));
      const boxes = [];
      for (const selector of overlays) boxes.push([selector, await sized.locator(selector).boundingBox()]);
      for (let i = 0; i < boxes.length; ++i) {
        for (let j = i + 1; j < boxes.length; ++j) {
          assert.ok(!overlap(boxes[i][1], boxes[j][1]), `${boxes[i][0]} overlaps ${boxes[j][0]}: ` +
            JSON.stringify([boxes[i][1], boxes[j][1]]));
        }
      }
      await sized.close();
    });
  }
});

test('no console errors on any page', () => {
  assert.deepEqual(consoleProblems, []);
  writeFileSync(join(shots, 'README.txt'), 'Screenshots of the viewer, made by tests/web/viewer.test.mjs\n');
});
