// The module's machine code, read back as text with binaryen's wasm-dis (part
// of emscripten's toolchain) with every feature it knows enabled, so that it
// names relaxed-SIMD instructions rather than refusing them: the batch kernel
// runs on SIMD128 vectors of two doubles with the IEEE square root
// (f64x2.sqrt), and no instruction anywhere is relaxed SIMD or fuses a
// product with a sum (f64x2.relaxed_fma and the like may round once or
// twice, as the engine likes).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { moduleBinary } from './zembra_module.mjs';

// Each instruction's mnemonic and how often it occurs.
function mnemonics() {
  const folder = mkdtempSync(join(tmpdir(), 'zembra-wasm-'));
  try {
    const file = join(folder, 'zembra.wasm');
    writeFileSync(file, moduleBinary());
    const text = execFileSync('wasm-dis', ['--all-features', file], {
      encoding: 'utf8', maxBuffer: 1 << 28,
    });
    const counts = new Map();
    // Each instruction opens an s-expression: "(f64x2.sqrt", "(local.get".
    for (const [, name] of text.matchAll(/\(([a-z0-9]+\.[a-z0-9_.]+)/g)) {
      counts.set(name, (counts.get(name) ?? 0) + 1);
    }
    return counts;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const counts = mnemonics();

test('the module holds SIMD128 double arithmetic with the vector square root', (t) => {
  assert.ok(counts.size > 0, 'wasm-dis listed no instructions');
  for (const needed of ['f64x2.sqrt', 'f64x2.add', 'f64x2.sub', 'f64x2.mul']) {
    assert.ok(counts.get(needed) > 0, `no ${needed}`);
  }
  const vector = [...counts].filter(([name]) => name.startsWith('f64x2.'));
  t.diagnostic(vector.map(([name, count]) => `${count} ${name}`).join(', '));
});

test('no relaxed-SIMD or fused multiply-add instruction anywhere', () => {
  const forbidden = [...counts].filter(([name]) => /relaxed|madd|nmadd|fma|fms/.test(name));
  assert.deepEqual(forbidden, []);
});
