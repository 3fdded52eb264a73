// The 3-D view: the mesh under a key, a fill and a rim light, an orbit
// camera, an optional wireframe, the meshing box, and the field slice as a
// picture on its plane, with the solid cut away in front of it.
import {
  AmbientLight, Box3, Box3Helper, BufferAttribute, BufferGeometry, Color, DataTexture,
  DirectionalLight, DoubleSide, HemisphereLight, Mesh, MeshBasicMaterial, MeshStandardMaterial,
  PerspectiveCamera, Plane, Scene, SRGBColorSpace, Vector3, WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

const BACKGROUND = 0x16191e;

export class Viewer {
  constructor(canvas) {
    this.canvas = canvas;
    this.renderer = new WebGLRenderer({ canvas, antialias: true });
    this.renderer.setPixelRatio(Math.min(window.devicePixelRatio, 2));
    this.renderer.localClippingEnabled = true;
    this.scene = new Scene();
    this.scene.background = new Color(BACKGROUND);
    this.camera = new PerspectiveCamera(35, 1, 0.01, 100);
    this.camera.position.set(1.6, 1.1, 4.2);
    this.controls = new OrbitControls(this.camera, canvas);
    this.controls.enableDamping = true;
    this.controls.addEventListener('change', () => this.requestRender());

    this.scene.add(new HemisphereLight(0xdfe8ff, 0x3a3129, 0.9));
    this.scene.add(new AmbientLight(0xffffff, 0.15));
    // Key and fill follow the camera, so the side in view is always lit.
    const key = new DirectionalLight(0xfff4e6, 2.2);
    key.position.set(0.6, 0.9, 1);
    const fill = new DirectionalLight(0xc8d8ff, 0.7);
    fill.position.set(-1, 0.2, 0.4);
    const rim = new DirectionalLight(0xffffff, 0.9);
    rim.position.set(0, 0.5, -1);
    this.camera.add(key, fill, rim);
    this.scene.add(this.camera);

    this.cut = new Plane(new Vector3(0, 0, -1), 0);
    this.material = new MeshStandardMaterial({
      color: 0xd6d0c6, metalness: 0.05, roughness: 0.6, side: DoubleSide,
    });
    this.wireMaterial = new MeshBasicMaterial({
      color: 0x10131a, wireframe: true, transparent: true, opacity: 0.35,
    });
    this.geometry = new BufferGeometry();
    this.mesh = new Mesh(this.geometry, this.material);
    this.wire = new Mesh(this.geometry, this.wireMaterial);
    this.wire.visible = false;
    this.boxHelper = new Box3Helper(new Box3(), 0x4a5565);
    this.scene.add(this.mesh, this.wire, this.boxHelper);

    this.sliceTexture = null;
    this.sliceMesh = new Mesh(new BufferGeometry(),
      new MeshBasicMaterial({ side: DoubleSide, transparent: true, depthWrite: false }));
    this.sliceMesh.visible = false;
    this.scene.add(this.sliceMesh);

    this.framedBox = null;
    this.renderPending = false;
    new ResizeObserver(() => this.#resize()).observe(canvas);
    this.#resize();
    this.#loop();
  }

  /**
   * Shows a mesh: positions and normals (3 floats a vertex) and triangles (3
   * indices each). The normals are the field's exact gradient at each
   * vertex: averaging the triangles' own would let the adaptive mesh's
   * slivers tilt them, and curved surfaces shimmer.
   */
  setMesh({ positions, normals, triangles, stats }) {
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(positions, 3));
    geometry.setAttribute('normal', new BufferAttribute(normals, 3));
    geometry.setIndex(new BufferAttribute(triangles, 1));
    this.mesh.geometry = geometry;
    this.wire.geometry = geometry;
    this.geometry.dispose();
    this.geometry = geometry;
    const [x0, y0, z0, x1, y1, z1] = stats.box;
    this.boxHelper.box.set(new Vector3(x0, y0, z0), new Vector3(x1, y1, z1));
    this.requestRender();
  }

  /** Frames the camera on the box when it is not the box framed last (a new shape). */
  frame(box, { force = false } = {}) {
    const key = box.join(',');
    if (!force && this.framedBox === key) return;
    this.framedBox = key;
    const [x0, y0, z0, x1, y1, z1] = box;
    const centre = new Vector3((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2);
    const radius = 0.5 * Math.hypot(x1 - x0, y1 - y0, z1 - z0);
    const distance = radius / Math.sin((this.camera.fov * Math.PI) / 360) * 1.05;
    const direction = new Vector3(0.35, 0.28, 1).normalize();
    this.controls.target.copy(centre);
    this.camera.position.copy(centre).addScaledVector(direction, distance);
    this.camera.near = distance / 100;
    this.camera.far = distance * 10;
    this.camera.updateProjectionMatrix();
    this.controls.update();
    this.requestRender();
  }

  setWireframe(on) {
    this.wire.visible = on;
    this.requestRender();
  }

  setFlatShading(on) {
    this.material.flatShading = on;
    this.material.needsUpdate = true;
    this.requestRender();
  }

  /**
   * Shows the slice picture (RGBA, rows from the top) on its plane, and cuts
   * the solid away on the plane's + side; null hides it.
   */
  setSlice(slice) {
    if (!slice) {
      this.sliceMesh.visible = false;
      this.material.clippingPlanes = [];
      this.wireMaterial.clippingPlanes = [];
      this.requestRender();
      return;
    }
    const { rgba, width, height, info, axis, at } = slice;
    this.sliceTexture?.dispose();
    this.sliceTexture = new DataTexture(rgba, width, height);
    this.sliceTexture.colorSpace = SRGBColorSpace;
    this.sliceTexture.flipY = false;
    this.sliceTexture.needsUpdate = true;
    this.sliceMesh.material.map = this.sliceTexture;
    this.sliceMesh.material.needsUpdate = true;
    const tl = info.top_left, tr = info.top_right, bl = info.bottom_left;
    const br = tr.map((v, i) => v + bl[i] - tl[i]);
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(new Float32Array([...tl, ...tr, ...bl, ...br]), 3));
    // Texture rows run from the top, and the data texture's first row is v = 0.
    geometry.setAttribute('uv', new BufferAttribute(new Float32Array([0, 0, 1, 0, 0, 1, 1, 1]), 2));
    geometry.setIndex([0, 2, 1, 1, 2, 3]);
    this.sliceMesh.geometry.dispose();
    this.sliceMesh.geometry = geometry;
    this.sliceMesh.visible = true;
    const normal = new Vector3();
    normal.setComponent(axis, -1);
    this.cut.set(normal, at); // keeps the points with coordinate ≤ at
    this.material.clippingPlanes = [this.cut];
    this.wireMaterial.clippingPlanes = [this.cut];
    this.requestRender();
  }

  requestRender() {
    this.renderPending = true;
  }

  #resize() {
    const { clientWidth: w, clientHeight: h } = this.canvas;
    if (w === 0 || h === 0) return;
    this.renderer.setSize(w, h, false);
    this.camera.aspect = w / h;
    this.camera.updateProjectionMatrix();
    this.requestRender();
  }

  #loop() {
    requestAnimationFrame(() => this.#loop());
    if (this.controls.update()) this.renderPending = true;
    if (!this.renderPending) return;
    this.renderPending = false;
    this.renderer.render(this.scene, this.camera);
  }
}
