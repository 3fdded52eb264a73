// Same bits, whole meshes: the WebAssembly mesher's STL (and one PLY) for
// every shape at 64 cells is byte for byte the file the native zembra
// command writes for the same shape, parameters and box. The native command
// is build/release/tools/zembra/zembra (scripts/test-wasm.sh builds it), or
// $ZEMBRA_NATIVE_TOOL.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { loadEngine, nativeTool, withoutNativeTool } from './zembra_module.mjs';

const skip = withoutNativeTool;

// Every shape; the morphs away from their shortcut values 0 and 1, where
// both models are evaluated. One case with a box of its own cuts the solid.
const CASES = [
  { shape: 'oct' }, { shape: 'robot' }, { shape: 'rob_let' }, { shape: 'nihon' },
  { shape: 'cl', parameters: [0.25] }, { shape: 'cn', parameters: [0.5] },
  { shape: 'cr', parameters: [0.5] }, { shape: 'nl', parameters: [0.75] },
  { shape: 'nr', parameters: [0.4] }, { shape: 'rl', parameters: [0.6] },
  { shape: 'meta4', parameters: [0.3, 0.6] },
  { shape: 'nihon', box: [-0.8, -0.9, 0, 0.8, 0.9, 0.8] },
  { shape: 'robot', format: 'ply' },
  { shape: 'oct', uniform: true },
  { shape: 'robot', tolerance: 0.004 },
];
const RESOLUTION = 64;

const engine = skip ? null : await loadEngine();
const scratch = mkdtempSync(join(tmpdir(), 'zembra-mesh-bytes-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

function nativeFile({ shape, parameters = [], box, format = 'stl', tolerance, uniform }) {
  const path = join(scratch, `native.${format}`);
  const args = ['mesh', shape, '--resolution', String(RESOLUTION), '-o', path];
  if (parameters.length) args.push('-p', ...parameters.map(String));
  if (box) args.push('--box', ...box.map(String));
  if (tolerance) args.push('--tolerance', String(tolerance));
  if (uniform) args.push('--uniform');
  const summary = execFileSync(nativeTool, args, { encoding: 'utf8' });
  return { bytes: readFileSync(path), summary };
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

for (const c of CASES) {
  const label = `${c.shape}${c.parameters ? ` ${c.parameters.join(' ')}` : ''}` +
    `${c.box ? ' (box given)' : ''}${c.uniform ? ' uniform' : ''}` +
    `${c.tolerance ? ` tolerance ${c.tolerance}` : ''} ${c.format ?? 'stl'}`;
  test(`the WebAssembly mesh of ${label} at ${RESOLUTION} cells is the native file's bytes`,
    { skip }, () => {
      const native = nativeFile(c);
      const made = engine.mesh({ ...c, resolution: RESOLUTION });
      const bytes = Buffer.from(engine.encodeMesh(c.format ?? 'stl'));
      // Not a trivial mesh (Nihon's flat faces merge to a few hundred triangles).
      assert.ok(made.stats.triangles > 200, `${label}: only ${made.stats.triangles} triangles`);
      assert.match(native.summary, new RegExp(`triangles ${made.stats.triangles},`));
      assert.match(native.summary, new RegExp(`field evaluations ${made.stats.evaluations} `));
      assert.equal(bytes.length, native.bytes.length, `${label}: file sizes differ`);
      assert.ok(bytes.equals(native.bytes),
        `${label}: bytes differ (sha256 ${sha256(bytes)} against native ${sha256(native.bytes)})`);
      console.log(`${label}: ${made.stats.triangles} triangles, sha256 ${sha256(bytes)}`);
    });
}
