# Sourced by the benchmarks that measure against nginx: one nginx of the benchmark's own in
# a scratch folder, on a loopback port, answering every request with a fixed reply.
#
#   Start_Nginx DIR PORT BODY [HEADER_DIRECTIVES]   starts it and waits for its pid file
#   Stop_Nginx DIR                                  stops it and waits for it to be gone
# HEADER_DIRECTIVES go into the location (e.g. a headers-more directive, which needs
# NGINX_MODULE set to the module's .so first). NGINX_WORKERS sets worker_processes (default
# auto: one per core); NGINX_CPUS (a taskset list such as 0,1) pins master and workers.

Start_Nginx() {
  local Dir=$1 Port=$2 Body=$3 Headers=${4:-}
  {
    [[ -n ${NGINX_MODULE:-} ]] && echo "load_module $NGINX_MODULE;"
    cat <<CONF
worker_processes ${NGINX_WORKERS:-auto};
worker_rlimit_nofile 19000;
pid $Dir/nginx.pid;
error_log $Dir/error.log warn;
events { worker_connections 19000; }
http {
  access_log off;
  keepalive_requests 100000000;
  keepalive_timeout 300s;
  server_tokens off;
  client_body_temp_path $Dir;
  proxy_temp_path $Dir;
  fastcgi_temp_path $Dir;
  uwsgi_temp_path $Dir;
  scgi_temp_path $Dir;
  server {
    listen 127.0.0.1:$Port;
    location / {
      $Headers
      return 200 '$Body';
    }
  }
}
CONF
  } > "$Dir/nginx.conf"
  if [[ -n ${NGINX_CPUS:-} ]]; then
    taskset -c "$NGINX_CPUS" nginx -p "$Dir" -e "$Dir/error.log" -c "$Dir/nginx.conf"
  else
    nginx -p "$Dir" -e "$Dir/error.log" -c "$Dir/nginx.conf"
  fi
  for _ in $(seq 50); do [[ -s $Dir/nginx.pid ]] && break; sleep 0.1; done
}

# Waits (up to 5 s) for the master to be gone, so that its pid file and folder may be
# removed and the next benchmark finds its port free; kills it when it lingers. Never
# fails: it runs in traps under set -e.
Stop_Nginx() {
  local Dir=$1 Master
  [[ -s $Dir/nginx.pid ]] || return 0
  Master=$(cat "$Dir/nginx.pid" 2> /dev/null || true)
  nginx -p "$Dir" -e "$Dir/error.log" -c "$Dir/nginx.conf" -s stop 2> /dev/null || true
  [[ $Master =~ ^[0-9]+$ ]] || return 0
  for _ in $(seq 50); do kill -0 "$Master" 2> /dev/null || return 0; sleep 0.1; done
  kill -KILL "$Master" 2> /dev/null || true
  return 0
}
