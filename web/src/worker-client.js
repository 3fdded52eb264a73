// The page's side of the worker (worker.js): one job runs at a time; for
// each kind of job (mesh, slice, file) only the newest waiting one is kept,
// so a dragged slider never builds a backlog. A newer job of the same kind
// cancels a running one that was started as interruptible (a refinement):
// through the module's cancel flag where the page may share memory with the
// worker (a cross-origin isolated page), otherwise by replacing the worker.
// A job that is dropped or cancelled rejects with `superseded` set; one whose
// worker fails (its module never loaded, say) rejects with JobFailed, and the
// next job gets a new worker.

export class Superseded extends Error {
  constructor() {
    super('superseded by a newer request');
    this.superseded = true;
  }
}

export class JobFailed extends Error {
  constructor(message, status) {
    super(message);
    this.status = status;
  }
}

export class WorkerClient {
  /** `url` is the worker script's; `onProgress(kind, fraction)` follows the running job. */
  constructor(url, { onProgress = () => {} } = {}) {
    this.url = url;
    this.onProgress = onProgress;
    this.nextId = 1;
    this.waiting = new Map(); // kind → job, in the order they came
    this.running = null;
    this.restarts = 0;
    this.cancelRequests = typeof SharedArrayBuffer === 'function' && self.crossOriginIsolated
      ? new Int32Array(new SharedArrayBuffer(4))
      : null;
    this.#start();
  }

  /** How a running refinement is stopped: 'flag' (shared memory) or 'restart'. */
  get cancelMethod() {
    return this.cancelRequests ? 'flag' : 'restart';
  }

  /**
   * Runs a job; resolves to its result. `interruptible`: a newer job of the
   * same kind may cancel it while it runs.
   */
  run(kind, request, { interruptible = false } = {}) {
    return new Promise((resolve, reject) => {
      const job = { id: this.nextId++, kind, request, interruptible, resolve, reject };
      this.waiting.get(kind)?.reject(new Superseded());
      this.waiting.delete(kind); // re-inserted last: the order of arrival
      this.waiting.set(kind, job);
      if (this.running?.kind === kind && this.running.interruptible) this.#cancelRunning();
      this.#pump();
    });
  }

  // Only the current worker speaks for the running job: one that was replaced
  // while it loaded the module still reports that load's failure afterwards.
  #start() {
    const worker = new Worker(this.url);
    this.worker = worker;
    worker.onmessage = ({ data }) => {
      if (worker === this.worker) this.#receive(data);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      if (worker !== this.worker) return;
      // It may not have loaded at all: the next job gets a new one.
      this.#discardWorker();
      this.#finish(null, new JobFailed(`the worker failed: ${event.message}`, 1));
    };
    if (this.cancelRequests) worker.postMessage({ kind: 'cancel', flags: this.cancelRequests.buffer });
  }

  #discardWorker() {
    this.worker.terminate();
    this.worker = null;
  }

  #pump() {
    if (this.running || this.waiting.size === 0) return;
    const [kind, job] = this.waiting.entries().next().value;
    this.waiting.delete(kind);
    this.running = job;
    if (!this.worker) this.#start();
    this.worker.postMessage({ id: job.id, kind: job.kind, request: job.request });
  }

  #receive(data) {
    if (!this.running || data.id !== this.running.id) return;
    if ('progress' in data) {
      this.onProgress(this.running.kind, data.progress);
      return;
    }
    if (data.ok) this.#finish(data.result, null);
    else if (data.status === 2) this.#finish(null, new Superseded());
    else this.#finish(null, new JobFailed(data.message, data.status));
  }

  #finish(result, error) {
    const job = this.running;
    this.running = null;
    if (job) {
      if (error) job.reject(error);
      else job.resolve(result);
    }
    this.#pump();
  }

  #cancelRunning() {
    if (this.running.cancelling) return;
    this.running.cancelling = true;
    if (this.cancelRequests) {
      Atomics.store(this.cancelRequests, 0, this.running.id);
      return;
    }
    // No shared memory: the worker cannot hear us until its job ends, so it goes.
    this.#discardWorker();
    this.restarts += 1;
    this.#finish(null, new Superseded());
  }
}
