// The WebAssembly slice picture against the native `zembra slice` PNG: the
// same pixels for each model and two morphs, on planes across each axis.
// (The colours go through log1p, expm1 and pow, from the module's own C
// library; the pixels still agree.)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { decodePng } from '../web/png.mjs';
import { loadEngine, nativeTool, withoutNativeTool } from './zembra_module.mjs';

const skip = withoutNativeTool;

const CASES = [
  { shape: 'oct', axis: 2, at: 0 }, { shape: 'robot', axis: 0, at: 0.1 },
  { shape: 'rob_let', axis: 1, at: 0.05 }, { shape: 'nihon', axis: 2, at: 0.3 },
  { shape: 'cr', parameters: [0.5], axis: 2, at: 0.1 },
  { shape: 'meta4', parameters: [0.3, 0.6], axis: 0, at: -0.2 },
];
const WIDTH = 160, HEIGHT = 120;

const engine = skip ? null : await loadEngine();
const scratch = mkdtempSync(join(tmpdir(), 'zembra-slice-pixels-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

for (const { shape, parameters = [], axis, at } of CASES) {
  const label = `${shape}${parameters.length ? ` ${parameters.join(' ')}` : ''} at ${'xyz'[axis]} = ${at}`;
  test(`the WebAssembly slice of ${label} has the native picture's pixels`, { skip }, () => {
    const path = join(scratch, 'native.png');
    const args = ['slice', shape, '--axis', 'xyz'[axis], '--at', String(at),
      '--size', `${WIDTH}x${HEIGHT}`, '--no-axes', '-o', path];
    if (parameters.length) args.push('-p', ...parameters.map(String));
    execFileSync(nativeTool, args, { stdio: 'ignore' });
    const native = decodePng(readFileSync(path));
    assert.deepEqual([native.width, native.height], [WIDTH, HEIGHT]);
    const { rgba } = engine.slice({ shape, parameters, axis, at, width: WIDTH, height: HEIGHT });
    let differing = 0;
    for (let p = 0; p < WIDTH * HEIGHT; ++p) {
      for (let c = 0; c < native.channels; ++c) {
        if (rgba[4 * p + c] !== native.pixels[native.channels * p + c]) differing += 1;
      }
    }
    assert.equal(differing, 0, `${label}: ${differing} channel values differ`);
  });
}
