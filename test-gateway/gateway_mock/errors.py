"""The gateway's own errors, shared by the server and its control channel."""


class GatewayError(Exception):
    """An operation the gateway cannot carry out (no connection, timeout...)."""


class NoConnectionError(GatewayError):
    pass
