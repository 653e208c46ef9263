// An AI command: the ship joins the swarm. It fights whatever the strength of its race in the
// battle: it takes its targets without weighing the forces and never falls back on its own,
// until a later command (a withdrawal) calls it off. The pool is the ship itself.

name Swarm

Rule
    Event CommandInit
    Action "tForbid(5, x1)"
end

end
