// Builds the viewer into a folder of static files: index.html, app.js and
// app.css (the page, three.js bundled in), worker.js (the Web Worker) and
// zembra.js (the WebAssembly module, as the wasm preset builds it).
//
// usage: node build.mjs OUTPUT_FOLDER [MODULE]   (MODULE: build/wasm/zembra.js by default)
import { build } from 'esbuild';
import { copyFileSync, existsSync, mkdirSync, readdirSync, rmSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [output, modulePath = resolve(here, '../build/wasm/zembra.js')] = process.argv.slice(2);
if (!output) {
  console.error('usage: node build.mjs OUTPUT_FOLDER [MODULE]');
  process.exit(2);
}
if (!existsSync(modulePath)) {
  console.error(`build.mjs: no WebAssembly module at ${modulePath}: build the wasm preset first`);
  process.exit(1);
}

const out = resolve(output);
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
await build({
  entryPoints: { app: join(here, 'src/main.js'), worker: join(here, 'src/worker.js') },
  outdir: out,
  bundle: true,
  minify: true,
  // Classic scripts: the worker loads the module with importScripts.
  format: 'iife',
  target: ['chrome100', 'firefox100', 'safari15'],
  legalComments: 'eof',
  logLevel: 'warning',
});
copyFileSync(join(here, 'index.html'), join(out, 'index.html'));
copyFileSync(modulePath, join(out, 'zembra.js'));

const sizes = readdirSync(out).sort().map((name) => `${name} ${statSync(join(out, name)).size}`);
console.log(`viewer built in ${out}: ${sizes.join(', ')} bytes`);
