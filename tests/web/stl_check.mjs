// A binary STL read back as a solid: vertices welded by position (their
// exact single-precision bits), then every edge must belong to exactly two
// triangles that run along it in opposite directions: closed, manifold
// along its edges, and consistently oriented.

/** { triangles, vertices, problems: [text, ...] } for the STL's bytes. */
export function checkClosedManifold(buffer) {
  const problems = [];
  if (buffer.length < 84) return { triangles: 0, vertices: 0, problems: ['shorter than a header'] };
  const count = buffer.readUInt32LE(80);
  if (buffer.length !== 84 + 50 * count) {
    problems.push(`${buffer.length} bytes for ${count} triangles (expected ${84 + 50 * count})`);
    return { triangles: count, vertices: 0, problems };
  }
  const ids = new Map();
  const vertexAt = (offset) => {
    const key = buffer.toString('hex', offset, offset + 12);
    if (!ids.has(key)) ids.set(key, ids.size);
    return ids.get(key);
  };
  const directed = new Map(); // "a b" → how many triangles run from a to b
  for (let t = 0; t < count; ++t) {
    const base = 84 + 50 * t + 12;
    const v = [vertexAt(base), vertexAt(base + 12), vertexAt(base + 24)];
    if (v[0] === v[1] || v[1] === v[2] || v[2] === v[0]) {
      if (problems.length < 10) problems.push(`triangle ${t} has two corners at one place`);
      continue;
    }
    for (let i = 0; i < 3; ++i) {
      const key = `${v[i]} ${v[(i + 1) % 3]}`;
      directed.set(key, (directed.get(key) ?? 0) + 1);
    }
  }
  let bad = 0;
  for (const [key, uses] of directed) {
    const [a, b] = key.split(' ');
    const back = directed.get(`${b} ${a}`) ?? 0;
    if (uses !== 1 || back !== 1) {
      bad += 1;
      if (problems.length < 10) problems.push(`edge ${a}-${b}: ${uses} forward, ${back} back`);
    }
  }
  if (bad > 0) problems.push(`${bad} directed edges without exactly one opposite partner`);
  return { triangles: count, vertices: ids.size, problems };
}
