// Clang's thread-safety annotations: which mutex guards which member, and
// which functions must or must not be called with it held. Clang checks
// them at compile time (-Wthread-safety, an error in every clang build);
// other compilers see empty macros.
//
//   GUARDED_BY(mu)       the member is read and written only with mu held
//   PT_GUARDED_BY(mu)    what the pointer member points to, likewise
//   REQUIRES(mu...)      the caller holds mu
//   EXCLUDES(mu...)      the caller does not hold mu (the function takes it)
//   ACQUIRE / RELEASE    the function takes / gives up the capability
//   ACQUIRED_AFTER(mu)   lock order: this mutex is taken after mu
//   NO_THREAD_SAFETY_ANALYSIS  the function is not checked (say why)
#ifndef TARNWICK_SYNC_THREAD_ANNOTATIONS_H_
#define TARNWICK_SYNC_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define TARNWICK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TARNWICK_THREAD_ANNOTATION(x)
#endif

#ifndef CAPABILITY
#define CAPABILITY(x) TARNWICK_THREAD_ANNOTATION(capability(x))
#endif
#ifndef SCOPED_CAPABILITY
#define SCOPED_CAPABILITY TARNWICK_THREAD_ANNOTATION(scoped_lockable)
#endif
#ifndef GUARDED_BY
#define GUARDED_BY(x) TARNWICK_THREAD_ANNOTATION(guarded_by(x))
#endif
#ifndef PT_GUARDED_BY
#define PT_GUARDED_BY(x) TARNWICK_THREAD_ANNOTATION(pt_guarded_by(x))
#endif
#ifndef ACQUIRED_AFTER
#define ACQUIRED_AFTER(...) TARNWICK_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#endif
#ifndef ACQUIRED_BEFORE
#define ACQUIRED_BEFORE(...) TARNWICK_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#endif
#ifndef REQUIRES
#define REQUIRES(...) TARNWICK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#endif
#ifndef EXCLUDES
#define EXCLUDES(...) TARNWICK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#endif
#ifndef ACQUIRE
#define ACQUIRE(...) TARNWICK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#endif
#ifndef RELEASE
#define RELEASE(...) TARNWICK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#endif
#ifndef ASSERT_CAPABILITY
#define ASSERT_CAPABILITY(x) TARNWICK_THREAD_ANNOTATION(assert_capability(x))
#endif
#ifndef RETURN_CAPABILITY
#define RETURN_CAPABILITY(x) TARNWICK_THREAD_ANNOTATION(lock_returned(x))
#endif
#ifndef NO_THREAD_SAFETY_ANALYSIS
#define NO_THREAD_SAFETY_ANALYSIS TARNWICK_THREAD_ANNOTATION(no_thread_safety_analysis)
#endif

#endif  // TARNWICK_SYNC_THREAD_ANNOTATIONS_H_
