// The shared table through the WebAssembly module: every row through the
// scalar export, called as a host calls it, and through the batch library on
// each of its kernels, bit for bit (sign of zero included; "nan" rows take
// any NaN). The batch replay puts all rows of one export and one parameter
// pair into one call, so that whole vectors and tails both meet the table's
// edge cases.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  BATCH_OK, EXPORTS, ISA, hexBits, loadZembra, readTable, sameResult,
} from './zembra_module.mjs';

const zembra = await loadZembra();
const rows = readTable();

function describe(row, actual) {
  const parameters = row.parameters.map(hexBits).join(', ');
  return `line ${row.line}: ${row.name}(${hexBits(row.x)}, ${hexBits(row.y)}, ` +
    `${hexBits(row.z)}; ${parameters}) = ${hexBits(actual)}, expected ${hexBits(row.expected)}`;
}

test('the table has rows of every export, and no others', () => {
  const names = new Set(rows.map((row) => row.name));
  assert.deepEqual([...names].sort(), EXPORTS.map((entry) => entry.name).sort());
  assert.ok(rows.length > 6000, `${rows.length} rows`);
});

for (const entry of EXPORTS) {
  const own = rows.filter((row) => row.name === entry.name);

  test(`${entry.name}: every row through the scalar export`, (t) => {
    const failures = [];
    for (const row of own) {
      const actual = zembra.callExport(entry, row.parameters, row.x, row.y, row.z);
      if (!sameResult(actual, row.expected)) failures.push(describe(row, actual));
    }
    t.diagnostic(`${own.length - failures.length} of ${own.length} rows passed`);
    assert.deepEqual(failures.slice(0, 20), [], `${failures.length} rows differ`);
  });

  for (const isa of [ISA.WASM_SIMD128, ISA.PORTABLE]) {
    test(`${entry.name}: every row through the ${zembra.isaName(isa)} batch kernel`, (t) => {
      assert.equal(zembra.forceIsa(isa), BATCH_OK);
      t.after(() => zembra.forceIsa(ISA.AUTO));
      const groups = new Map();
      for (const row of own) {
        const key = row.parameters.map(hexBits).join();
        if (!groups.has(key)) groups.set(key, []);
        groups.get(key).push(row);
      }
      const failures = [];
      for (const group of groups.values()) {
        const { status, values } = zembra.evaluate(
          entry, group[0].parameters, group.map((row) => row.x), group.map((row) => row.y),
          group.map((row) => row.z));
        assert.equal(status, BATCH_OK);
        group.forEach((row, i) => {
          if (!sameResult(values[i], row.expected)) failures.push(describe(row, values[i]));
        });
      }
      t.diagnostic(`${own.length - failures.length} of ${own.length} rows passed ` +
        `in ${groups.size} calls`);
      assert.deepEqual(failures.slice(0, 20), [], `${failures.length} rows differ`);
    });
  }
}
