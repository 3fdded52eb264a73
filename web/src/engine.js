// The toolkit's calls in the WebAssembly module (src/wasm/web_api.h), for
// JavaScript: the viewer's worker and the Node tests use this one binding.
// Every result is copied out of the module's memory, whose views are
// replaced when it grows.

export const STATUS = { OK: 0, BAD_INPUT: 1, CANCELLED: 2, OUT_OF_MEMORY: 3 };
export const MESH_FORMATS = { stl: 0, ply: 1 };

/** A call that failed: `status` is one of STATUS, the message the toolkit's one line. */
export class ZembraError extends Error {
  constructor(message, status) {
    super(message);
    this.name = 'ZembraError';
    this.status = status;
  }
  get cancelled() {
    return this.status === STATUS.CANCELLED;
  }
}

// Bad input found here, before the module is called: a ZembraError naming
// the property in the binding's own terms.
function badInput(message) {
  return new ZembraError(message, STATUS.BAD_INPUT);
}

const shown = (value) => (typeof value === 'string' ? `'${value}'` : String(value));

// The shape's name: a string (its UTF-8 bytes, with their count, go to the module).
function checkedShape(shape) {
  if (typeof shape !== 'string') throw badInput(`shape is ${shown(shape)}, not a name`);
  return shape;
}

// An array of numbers, each checked: nothing is converted on the way in.
function checkedNumbers(values, name) {
  if (!Array.isArray(values)) throw badInput(`${name} is ${shown(values)}, not an array of numbers`);
  values.forEach((value, i) => {
    if (typeof value !== 'number') throw badInput(`${name}[${i}] is ${shown(value)}, not a number`);
  });
  return values;
}

// The default boxes a box may name, by the module's numbers for them.
const BOX_CHOICES = { figure: 0, fit: 1, solid: 2 };

// A box: null (the default), a choice's name, or an array of numbers.
function checkedBox(box) {
  if (box === null) return box;
  if (typeof box === 'string') {
    if (!(box in BOX_CHOICES)) throw badInput(`box ${shown(box)} is none of figure, fit or solid`);
    return box;
  }
  return checkedNumbers(box, 'box');
}

// A whole number the module takes as a 32-bit int (anything else would wrap or be cut).
function checkedInt(value, name, what) {
  if (!Number.isInteger(value) || value < 0 || value > 0x7fffffff) {
    throw badInput(`${name} ${shown(value)} is not ${what}`);
  }
  return value;
}

export class ZembraEngine {
  /** `module` is what createZembraModule() resolved to. */
  constructor(module) {
    this.module = module;
    this.cancelFlag = module._zembra_web_cancel_flag();
    this.shapes = JSON.parse(module.UTF8ToString(module._zembra_web_shapes()));
  }

  /** Called with the fraction done, now and then, while a mesh or slice is made. */
  set onProgress(callback) {
    this.module.onProgress = callback;
  }

  /** Stops the running mesh or slice soon (call from onProgress, the module's one thread). */
  cancel() {
    this.module.HEAPU8[this.cancelFlag] = 1;
  }

  /** The default box [xmin, ymin, zmin, xmax, ymax, zmax] of the shape with its parameters. */
  defaultBox(shape, parameters = []) {
    checkedShape(shape);
    checkedNumbers(parameters, 'parameters');
    return this.#call((m, args) => {
      const box = args.doubles(new Array(6).fill(0));
      this.#check(m._zembra_web_default_box(...args.text(shape), args.doubles(parameters),
        parameters.length, box));
      return Array.from(m.HEAPF64.subarray(box / 8, box / 8 + 6));
    });
  }

  /**
   * Meshes { shape, parameters, resolution, box, tolerance, uniform, up,
   * scale, height } (box optional: the default box, the figure; 'figure',
   * 'fit' or 'solid' to choose a default box, or six numbers;
   * stats.outside_box says when inside points of the solid lie outside the
   * box used; tolerance optional: a tenth of a cell; uniform: no merged
   * cells; up 'y' or 'z', z turning (x, y, z) to (x, -z, y); then scale
   * multiplies the coordinates, or height scales the mesh to that height
   * along its up axis); resolves to { positions: Float32Array, normals:
   * Float32Array (unit vertex normals from the exact gradient), triangles:
   * Uint32Array, stats }, stats as web_api.h lists them.
   */
  mesh({ shape, parameters = [], resolution, box = null, tolerance = null, uniform = false,
    up = 'y', scale = null, height = null }) {
    checkedShape(shape);
    checkedNumbers(parameters, 'parameters');
    checkedBox(box);
    checkedInt(resolution, 'resolution', 'a cell count');
    if (tolerance !== null && typeof tolerance !== 'number') {
      throw badInput(`tolerance ${shown(tolerance)} is not a distance`);
    }
    if (up !== 'y' && up !== 'z') throw badInput(`up ${shown(up)} is not 'y' or 'z'`);
    for (const [value, name] of [[scale, 'scale'], [height, 'height']]) {
      if (value !== null && typeof value !== 'number') {
        throw badInput(`${name} ${shown(value)} is not a number`);
      }
    }
    const optional = (args, value) => (value === null ? 0 : args.doubles([value]));
    return this.#call((m, args) => {
      this.#check(m._zembra_web_mesh(...args.text(shape), args.doubles(parameters),
        parameters.length, ...args.box(box), resolution, optional(args, tolerance),
        uniform ? 1 : 0, up === 'z' ? 1 : 0, optional(args, scale), optional(args, height)));
      return this.lastMesh();
    });
  }

  /** The last mesh made, copied out. */
  lastMesh() {
    const m = this.module;
    const vertexCount = m._zembra_web_mesh_vertex_count();
    const triangleCount = m._zembra_web_mesh_triangle_count();
    const positions = m._zembra_web_mesh_positions() / 4;
    const normals = m._zembra_web_mesh_normals() / 4;
    const triangles = m._zembra_web_mesh_triangles() / 4;
    return {
      positions: m.HEAPF32.slice(positions, positions + 3 * vertexCount),
      normals: m.HEAPF32.slice(normals, normals + 3 * vertexCount),
      triangles: m.HEAPU32.slice(triangles, triangles + 3 * triangleCount),
      stats: JSON.parse(m.UTF8ToString(m._zembra_web_mesh_stats())),
    };
  }

  /** The last mesh's file bytes: format 'stl' or 'ply'. */
  encodeMesh(format) {
    const m = this.module;
    if (!(format in MESH_FORMATS)) throw new ZembraError(`no mesh format '${format}'`, STATUS.BAD_INPUT);
    this.#check(m._zembra_web_encode_mesh(MESH_FORMATS[format]));
    const bytes = m._zembra_web_bytes();
    return m.HEAPU8.slice(bytes, bytes + m._zembra_web_byte_count());
  }

  /**
   * The field on a plane: { shape, parameters, box, axis (0, 1, 2), at,
   * width, height, rgba }; resolves to { rgba: Uint8ClampedArray } or
   * { values: Float64Array }, with info (the picture's corners and numbers).
   */
  slice({ shape, parameters = [], box = null, axis, at, width, height, rgba = true }) {
    checkedShape(shape);
    checkedNumbers(parameters, 'parameters');
    checkedBox(box);
    checkedInt(axis, 'axis', '0 (x), 1 (y) or 2 (z)');
    if (typeof at !== 'number') throw badInput(`at ${shown(at)} is not a coordinate`);
    checkedInt(width, 'width', 'a whole number of pixels');
    checkedInt(height, 'height', 'a whole number of pixels');
    return this.#call((m, args) => {
      this.#check(m._zembra_web_slice(...args.text(shape), args.doubles(parameters),
        parameters.length, ...args.box(box), axis, at, width, height, rgba ? 1 : 0));
      const info = JSON.parse(m.UTF8ToString(m._zembra_web_slice_info()));
      const n = width * height;
      if (rgba) {
        const start = m._zembra_web_slice_rgba();
        return { info, rgba: new Uint8ClampedArray(m.HEAPU8.slice(start, start + 4 * n).buffer) };
      }
      const start = m._zembra_web_slice_values() / 8;
      return { info, values: m.HEAPF64.slice(start, start + n) };
    });
  }

  // Runs `work` with an allocator of arguments in the module's memory, freed afterwards.
  #call(work) {
    const m = this.module;
    const blocks = [];
    const allocate = (bytes) => {
      const address = m._malloc(Math.max(bytes, 8));
      if (!address) throw new ZembraError('out of memory for the arguments', STATUS.OUT_OF_MEMORY);
      blocks.push(address);
      return address;
    };
    const args = {
      // The text's UTF-8 bytes and their count (a NUL among them stays part of the text).
      text(value) {
        const bytes = m.lengthBytesUTF8(value);
        const address = allocate(bytes + 1);
        m.stringToUTF8(value, address, bytes + 1);
        return [address, bytes];
      },
      doubles(values) {
        const address = allocate(8 * values.length);
        m.HEAPF64.set(values, address / 8);
        return address;
      },
      // The box and its count: none (0, 0) for the default box, a choice's
      // number for a choice by name, or the six numbers.
      box(values) {
        if (values === null) return [0, 0];
        if (typeof values === 'string') return [args.doubles([BOX_CHOICES[values]]), 1];
        return [args.doubles(values), values.length];
      },
    };
    try {
      return work(m, args);
    } finally {
      for (const address of blocks) m._free(address);
    }
  }

  #check(status) {
    if (status !== STATUS.OK) {
      throw new ZembraError(this.module.UTF8ToString(this.module._zembra_web_error()), status);
    }
  }
}
