// The viewer page: the controls, the worker that meshes, and the 3-D view.
// While a parameter is dragged the shape is meshed coarsely, each new mesh
// shown as it comes; when the drag stops it is meshed at the chosen
// resolution, and a newer request cancels that refinement. Bad input shows
// a message and leaves the last good mesh in view.
import './style.css';
import { Viewer } from './viewer.js';
import { JobFailed, WorkerClient } from './worker-client.js';

const COARSE_RESOLUTION = 40;
const REFINE_DELAY_MS = 200; // a pause this long in a drag counts as its end
const MAX_RESOLUTION = 1 << 20; // a call takes a 32-bit count

const $ = (id) => document.getElementById(id);
const statsBox = $('stats');
const state = {
  shapes: [],
  shape: null,
  t: 0.5,
  s: 0.5,
  u: 0.5,
  resolution: 128,
  uniform: false,
  slice: { on: false, axis: 2, fraction: 0.5 },
};
let shown = null; // { request, stats } of the mesh in view
let meshesShown = 0;
let framedShape = null;
let refineTimer = 0;

const viewer = new Viewer($('view'));
const client = new WorkerClient('worker.js', {
  onProgress(kind, fraction) {
    if (kind === 'mesh') showProgress(fraction);
  },
});
window.zembraViewer = { client, viewer, state }; // for the console, the tests and the benchmark

// ---- shapes and parameters --------------------------------------------------------------------

const modelName = (exportName) => exportName.slice(1); // FRob_let → Rob_let

function titleOf(shape) {
  if (shape.parameters.length === 0) return shape.description.split(':')[0];
  if (shape.models.length === 2) return shape.models.map(modelName).join(' → ');
  return 'Four-model morph';
}

function descriptionOf(shape) {
  if (shape.parameters.length === 0) return shape.description.split(': ').slice(1).join(': ');
  return shape.description.replace(/^morph/, 'Morph').replace(/^four-model morph: /, 'Corners ');
}

function parametersOf(shape = state.shape) {
  if (shape.parameters.length === 1) return [state.t];
  if (shape.parameters.length === 2) return [state.s, state.u];
  return [];
}

function buildShapeList() {
  const list = $('shapes');
  for (const shape of state.shapes) {
    const item = document.createElement('label');
    item.className = 'shape';
    item.dataset.shape = shape.short;
    item.title = descriptionOf(shape);  // shown when a short screen hides the description
    item.innerHTML = `<input type="radio" name="shape" value="${shape.short}">` +
      `<span class="name">${titleOf(shape)}<small>${shape.short}</small></span>` +
      `<span class="description">${descriptionOf(shape)}</span>`;
    item.querySelector('input').addEventListener('change', () => selectShape(shape.short));
    list.append(item);
  }
}

function selectShape(short, { mesh = true } = {}) {
  state.shape = state.shapes.find((s) => s.short === short) ?? state.shapes[0];
  document.querySelector(`#shapes input[value="${state.shape.short}"]`).checked = true;
  const count = state.shape.parameters.length;
  $('parameters').hidden = count === 0;
  $('t-control').hidden = count !== 1;
  $('su-control').hidden = count !== 2;
  if (count === 1) {
    $('t-from').textContent = `${modelName(state.shape.models[0])} (t = 0)`;
    $('t-to').textContent = `${modelName(state.shape.models[1])} (t = 1)`;
  }
  showParameters();
  if (mesh) refine();
}

// Typed numbers, as the command reads them (the field's spaces aside): whole
// numbers in decimal, so that 0x10 or 0b1 is no number; reals in decimal.
const WHOLE_NUMBER = /^[+-]?[0-9]+$/;
const DECIMAL_NUMBER = /^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$/;

// A typed parameter: a number in [0, 1], or a message.
function parseUnit(name, text) {
  const value = Number(text.trim());
  if (!DECIMAL_NUMBER.test(text.trim())) return { error: `${name}: '${text}' is not a number` };
  if (value < 0 || value > 1) return { error: `${name} must lie between 0 and 1 (got ${value})` };
  return { value };
}

// A typed resolution: a whole number; the mesher itself says when it is too
// coarse, too fine or too large for the memory.
function parseResolution(text) {
  const value = Number(text.trim());
  if (!WHOLE_NUMBER.test(text.trim())) {
    return { error: `resolution: '${text}' is not a whole number` };
  }
  if (value < 1 || value > MAX_RESOLUTION) {
    return { error: `resolution ${value} is out of range: give 2 to ${MAX_RESOLUTION} cells` };
  }
  return { value };
}

function showParameters() {
  $('t-slider').value = state.t;
  $('t-value').value = state.t;
  $('s-value').value = state.s;
  $('u-value').value = state.u;
  const dot = $('pad-dot');
  dot.style.left = `${state.s * 100}%`;
  dot.style.top = `${(1 - state.u) * 100}%`;
  $('pad').setAttribute('aria-valuetext', `s = ${state.s}, u = ${state.u}`);
  for (const id of ['t-value', 's-value', 'u-value']) $(id).classList.remove('invalid');
}

// ---- meshing ----------------------------------------------------------------------------------

function meshRequest(resolution) {
  return { shape: state.shape.short, parameters: parametersOf(), resolution,
    uniform: state.uniform };
}

async function mesh({ coarse }) {
  const resolution = coarse ? Math.min(COARSE_RESOLUTION, state.resolution) : state.resolution;
  const request = meshRequest(resolution);
  statsBox.dataset.state = 'meshing';
  const started = performance.now();
  try {
    const result = await client.run('mesh', request, { interruptible: !coarse });
    show(request, result, performance.now() - started, coarse);
  } catch (error) {
    if (error.superseded) return;
    fail(error);
  } finally {
    if (!coarse) showProgress(null);
  }
}

function refine() {
  clearTimeout(refineTimer);
  refineTimer = 0;
  mesh({ coarse: false });
  updateSlice();
}

function dragged() {
  mesh({ coarse: true });
  updateSlice();
  clearTimeout(refineTimer);
  refineTimer = setTimeout(refine, REFINE_DELAY_MS);
}

function show(request, result, roundTripMs, coarse) {
  viewer.setMesh(result);
  if (framedShape !== request.shape) {
    framedShape = request.shape;
    viewer.frame(result.stats.box, { force: true });
  }
  shown = { request, stats: result.stats };
  meshesShown += 1;
  const { stats } = result;
  $('stat-triangles').textContent = stats.triangles.toLocaleString('en-US');
  $('stat-time').textContent = `${(stats.seconds * 1000).toFixed(stats.seconds < 0.1 ? 1 : 0)} ms`;
  $('stat-time').title = `${roundTripMs.toFixed(1)} ms from request to mesh on the page`;
  $('stat-evaluations').textContent = stats.evaluations.toLocaleString('en-US');
  $('stat-evaluations').title = `${stats.values} values, ${stats.enclosures} interval enclosures, ` +
    `${stats.gradients} gradients`;
  $('stat-grid').textContent = `${stats.cells.join(' × ')}`;
  Object.assign(statsBox.dataset, {
    shape: request.shape,
    parameters: JSON.stringify(request.parameters),
    resolution: String(request.resolution),
    uniform: String(Boolean(request.uniform)),
    triangles: String(stats.triangles),
    evaluations: String(stats.evaluations),
    seconds: String(stats.seconds),
    meshes: String(meshesShown),
  });
  const final = !coarse || request.resolution === state.resolution;
  if (final && !refineTimer) statsBox.dataset.state = 'ready';
  if (final) hideMessage();
  const parameters = request.parameters.length ? ` -p ${request.parameters.join(' ')}` : '';
  // Nothing hidden: the one line that says the box leaves part of the solid out.
  const outside = stats.outside_box ? ` (warning: ${stats.outside_box}; --box solid includes them)` : '';
  $('command').textContent = `Same bytes as: zembra mesh ${request.shape}${parameters} ` +
    `--resolution ${request.resolution}${request.uniform ? ' --uniform' : ''} -o ${request.shape}.stl` +
    outside;
  updateHash();
}

function fail(error) {
  showMessage(error instanceof JobFailed ? error.message : String(error.message ?? error));
  statsBox.dataset.state = shown ? 'error' : 'error-empty';
}

function showMessage(text) {
  $('message').textContent = text;
  $('message').hidden = false;
}

function hideMessage() {
  $('message').hidden = true;
}

function showProgress(fraction) {
  const bar = $('progress');
  bar.hidden = fraction === null;
  if (fraction !== null) bar.firstElementChild.style.width = `${fraction * 100}%`;
}

// ---- the field slice --------------------------------------------------------------------------

async function updateSlice() {
  if (!state.slice.on) {
    viewer.setSlice(null);
    return;
  }
  const request = { shape: state.shape.short, parameters: parametersOf(), axis: state.slice.axis,
    fraction: state.slice.fraction, size: 256 };
  try {
    const slice = await client.run('slice', request);
    if (state.slice.on) {
      viewer.setSlice(slice);
      // The plane's place in model units, to four figures.
      $('slice-readout').textContent = `${'xyz'[slice.axis]} = ${Number(slice.at.toPrecision(4))}`;
    }
  } catch (error) {
    if (!error.superseded) fail(error);
  }
}

// ---- files ------------------------------------------------------------------------------------

async function download(format) {
  if (!shown) return;
  const request = shown.request;
  try {
    const { bytes } = await client.run(`file-${format}`, { mesh: request, format });
    const name = `${request.shape}${request.parameters.length ? `-${request.parameters.join('-')}` : ''}` +
      `-${request.resolution}.${format}`;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10_000);
    if (crypto.subtle) {
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      const hex = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
      $('command').textContent = `${name}: ${bytes.length.toLocaleString('en-US')} bytes, ` +
        `SHA-256 ${hex}`;
    }
  } catch (error) {
    if (!error.superseded) fail(error);
  }
}

// ---- the address: shape, parameters and resolution, to share a view ---------------------------

function updateHash() {
  const parts = [`shape=${state.shape.short}`, `resolution=${state.resolution}`];
  state.shape.parameters.forEach((name, i) => parts.push(`${name}=${parametersOf()[i]}`));
  history.replaceState(null, '', `#${parts.join('&')}`);
}

function readHash() {
  const values = new URLSearchParams(location.hash.slice(1));
  for (const name of ['t', 's', 'u']) {
    const parsed = values.has(name) ? parseUnit(name, values.get(name)) : {};
    if ('value' in parsed) state[name] = parsed.value;
  }
  const resolution = values.has('resolution') ? parseResolution(values.get('resolution')) : {};
  if ('value' in resolution) state.resolution = resolution.value;
  return values.get('shape') ?? 'robot';
}

// ---- controls ---------------------------------------------------------------------------------

function bindControls() {
  const slider = $('t-slider');
  slider.addEventListener('input', () => {
    state.t = Number(slider.value);
    $('t-value').value = state.t;
    dragged();
  });
  slider.addEventListener('change', refine);

  const typed = (id, name, apply) => {
    $(id).addEventListener('change', () => {
      const parsed = parseUnit(name, $(id).value);
      if (parsed.error) {
        $(id).classList.add('invalid');
        showMessage(parsed.error);
        return;
      }
      apply(parsed.value);
      showParameters();
      refine();
    });
  };
  typed('t-value', 't', (v) => { state.t = v; });
  typed('s-value', 's', (v) => { state.s = v; });
  typed('u-value', 'u', (v) => { state.u = v; });

  const pad = $('pad');
  const moveTo = (event) => {
    const box = pad.getBoundingClientRect();
    const clamp = (v) => Math.round(Math.min(1, Math.max(0, v)) * 1000) / 1000;
    state.s = clamp((event.clientX - box.left) / box.width);
    state.u = clamp(1 - (event.clientY - box.top) / box.height);
    showParameters();
    dragged();
  };
  pad.addEventListener('pointerdown', (event) => {
    pad.setPointerCapture(event.pointerId);
    moveTo(event);
  });
  pad.addEventListener('pointermove', (event) => {
    if (pad.hasPointerCapture(event.pointerId)) moveTo(event);
  });
  pad.addEventListener('pointerup', refine);
  pad.addEventListener('keydown', (event) => {
    const step = event.shiftKey ? 0.1 : 0.01;
    const moves = { ArrowLeft: ['s', -step], ArrowRight: ['s', step], ArrowDown: ['u', -step], ArrowUp: ['u', step] };
    if (!(event.key in moves)) return;
    event.preventDefault();
    const [name, delta] = moves[event.key];
    state[name] = Math.round(Math.min(1, Math.max(0, state[name] + delta)) * 1000) / 1000;
    showParameters();
    dragged();
  });

  $('resolution').addEventListener('change', () => {
    const parsed = parseResolution($('resolution').value);
    if (parsed.error) {
      $('resolution').classList.add('invalid');
      showMessage(parsed.error);
      return;
    }
    $('resolution').classList.remove('invalid');
    state.resolution = parsed.value;
    mesh({ coarse: false });
  });

  $('uniform').addEventListener('change', () => {
    state.uniform = $('uniform').checked;
    mesh({ coarse: false });
  });
  $('wireframe').addEventListener('change', () => viewer.setWireframe($('wireframe').checked));
  $('flat').addEventListener('change', () => viewer.setFlatShading($('flat').checked));
  $('download-stl').addEventListener('click', () => download('stl'));
  $('download-ply').addEventListener('click', () => download('ply'));

  $('slice').addEventListener('change', () => {
    state.slice.on = $('slice').checked;
    $('slice-controls').hidden = !state.slice.on;
    updateSlice();
  });
  for (const radio of document.querySelectorAll('input[name="axis"]')) {
    radio.addEventListener('change', () => {
      state.slice.axis = Number(radio.value);
      updateSlice();
    });
  }
  $('slice-at').addEventListener('input', () => {
    state.slice.fraction = Number($('slice-at').value);
    updateSlice();
  });
}

async function start() {
  try {
    state.shapes = await client.run('shapes', {});
  } catch (error) {
    fail(error);
    return;
  }
  buildShapeList();
  bindControls();
  const shape = readHash();
  $('resolution').value = state.resolution;
  selectShape(shape);
}

start();
